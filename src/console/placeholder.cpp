// Placeholder so the library is never empty; removed once the subsystem has sources.
