// The Qt main window; filled in by the window work.
