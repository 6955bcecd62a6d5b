// Keeps the library non-empty while the window sources are being written.
