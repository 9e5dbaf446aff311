// Options and look-up tables: the main frame's handlers, defined in
// options.cpp. frame/mainframe.h includes this inside class CMainFrame (public
// part); a command of this group is declared here.
    void OnOptions();
    void OnLoadLookupTable();
