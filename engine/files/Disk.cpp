#include "Disk.h"

// What both platforms share; the rest is in Disk_unix.cpp and Disk_win.cpp.

bool SameFile(const TFileIdentity &a, const TFileIdentity &b)
{
    if (!a.Exists || !b.Exists)
        return false;
    return (a.Device == b.Device && a.Inode == b.Inode) ||
           (!a.StoredPath.isEmpty() && a.StoredPath == b.StoredPath);
}
