// The terminal view; filled in by the command-line work.
