"""What the table generators share: write the generated source, or with --check compare it
with the committed one (exit status 1 when they differ), so that running a generator
again shows that it gives the same bytes."""
import sys


def write_or_check(path, text, check):
    if check:
        with open(path, encoding="utf-8") as f:
            same = f.read() == text
        print(f"{path}: {'as generated' if same else 'differs from what the script makes'}")
        sys.exit(0 if same else 1)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    print(f"{path}: written")
