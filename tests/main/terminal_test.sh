#!/bin/bash
# The program in a real terminal (tmux): what a person sees at the opening question, the
# keys typed into it, and the terminal settings put back after every way out.
set -u
bin=${WOS_BINARY:?WOS_BINARY must name the program}
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }

dir=$(mktemp -d)
sock="wos-terminal-test-$$"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
t() { tmux -L "$sock" "$@"; }
scenario=""
fail() {
  echo "FAIL ($scenario): $*"
  echo "--- screen:"
  t capture-pane -p -t w
  exit 1
}

t -f /dev/null new-session -d -s w -x 80 -y 25 -c "$dir" "env -i PATH=$PATH TERM=xterm-256color LANG=C.UTF-8 bash --norc --noprofile"
t set-option -g status off
t resize-window -t w -x 80 -y 25 2>/dev/null
sleep 0.5

# Waits up to 10 s for the pane's row $1 (from 0) to equal $2.
wait_row() {
  for _ in $(seq 100); do
    [ "$(t capture-pane -p -t w | sed -n "$(($1 + 1))p")" = "$2" ] && return 0
    sleep 0.1
  done
  fail "row $1 is not '$2'"
}
wait_file() {
  for _ in $(seq 150); do [ -s "$dir/$1" ] && return 0; sleep 0.1; done
  fail "no $1"
}
# Starts the program from the shell, saving the terminal settings before and after.
# The pane is cleared first, so the question seen afterwards is the new program's (it
# shows it only once its keyboard is in raw mode: no key sent after it is lost).
start() {
  rm -f "$dir"/before.txt "$dir"/after.txt "$dir"/exit.txt
  t send-keys -t w "clear" Enter
  wait_row 16 ""
  t send-keys -t w "stty -a > before.txt; $bin 2> err.txt; echo \$? > exit.txt; stty -a > after.txt" Enter
}
expect_end() {
  wait_file exit.txt
  wait_file after.txt
  [ "$(cat "$dir/exit.txt")" = "$1" ] || fail "exit status $(cat "$dir/exit.txt"), expected $1"
  cmp -s "$dir/before.txt" "$dir/after.txt" || { diff "$dir/before.txt" "$dir/after.txt"; fail "terminal not restored"; }
}
question=" Do you wish to skip the database management? (Y/N)  N"

scenario=1
# 1. The question at row 16 column 1, the field at column 53 in black on grey; an arrow
#    and a cut-off sequence do nothing; n without data.txt shows the message; a key ends.
start
wait_row 16 "$question"
row=$(t capture-pane -p -e -t w | sed -n 17p)
case "$row" in *"[30;47mN"* | *"[30m"*"[47mN"* | *"[47m"*"[30mN"* | *"[7mN"*) ;; *) fail "field colour: $(printf '%q' "$row")" ;; esac
t send-keys -t w Up Tab
sleep 0.3
wait_row 16 "$question"
t send-keys -t w n
wait_row 10 "           There is no file data.txt."
wait_row 11 "Press any key to continue..."
t send-keys -t w x
expect_end 0
[ "$(ls "$dir" | sort | tr '\n' ' ')" = "after.txt before.txt err.txt exit.txt " ] || fail "files written: $(ls "$dir")"

scenario=2
# 2. Ctrl-C at the question: status 130, the terminal put back.
start
wait_row 16 "$question"
t send-keys -t w C-c
expect_end 130
grep -q "Cancelled at: MAIN" "$dir/err.txt" || fail "no cancel message: $(cat "$dir/err.txt")"

scenario=3
# 3. A lone Esc keeps N (no data.txt: the message); then the skip path meets the open
#    failure of cs.dbf; the dialog box shows, q quits with status 1.
start
wait_row 16 "$question"
t send-keys -t w Escape
wait_row 10 "           There is no file data.txt."
t send-keys -t w Enter
expect_end 0
start
wait_row 16 "$question"
t send-keys -t w y
for _ in $(seq 100); do t capture-pane -p -t w | grep -q "Open error: cs.dbf" && break; sleep 0.1; done
t capture-pane -p -t w | grep -q "| Error DBFNTX/1001  Open error: cs.dbf |" || fail "no dialog"
t send-keys -t w q
expect_end 1
grep -q "Called from MAIN" "$dir/err.txt" || fail "no report: $(cat "$dir/err.txt")"

scenario=4
# 4. A signal while the program waits: cancelled, terminal restored.
start
wait_row 16 "$question"
shell=$(t display-message -p -t w '#{pane_pid}')
kill -TERM "$(pgrep -P "$shell")"
expect_end 130

scenario=5
# 5. A terminal smaller than the screens need: text is cut at the edge, the run works.
t resize-window -t w -x 40 -y 20
sleep 0.3
start
wait_row 16 " Do you wish to skip the database manage"
t send-keys -t w n
wait_row 10 "           There is no file data.txt."
wait_row 11 "Press any key to continue..."
t send-keys -t w Enter
expect_end 0

echo "terminal test passed"
