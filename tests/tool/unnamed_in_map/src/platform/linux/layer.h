// A driver table of three members; the map names only connect.
struct Driver {
    const char* label;
    // Opens the connection; a comment's words are no members.
    bool (*connect)();
    void (*drawMore)(int* width, int* height);
};
