// Keeps the library non-empty while the bridge server sources are being written.
