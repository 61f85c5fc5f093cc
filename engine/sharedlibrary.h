#pragma once

#include <QString>

/// A shared library of the server, loaded by file name on first use from the
/// folder of the tarnel executable, or from the program's private library
/// folder where it is installed, and kept loaded once all its entry points
/// were found. A failed load is tried again on the next use, so a library put
/// in place later is found.
class SharedLibrary
{
public:
    explicit SharedLibrary(const char* fileName);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    /// Loads the library and resolves every name of symbols (a null-terminated
    /// list) into entries, in order. Returns true when all are there; else
    /// false with why ("cannot load /path/libx.so: ..." or the missing entry
    /// point), the library unloaded and entries untouched.
    bool Bind(const char* const* symbols, void** entries, QString* why);

    /// An optional entry point of the library Bind loaded; null when it has
    /// none or is not loaded.
    void* Find(const char* name) const;

    /// The full path the library is loaded from.
    QString FilePath() const;

private:
    const char* m_FileName;
    void* m_Handle = nullptr;
};
