// The connection list: linking, unlinking and destroying the library's connections.

#include "Proto/ConnectionList.h"

#include <mutex>

namespace xw_proto::conn
{
void Free(xw_connection* c)
{
    delete c;
}

void Link(xw_connection* c)
{
    Library& lib = Lib();
    std::unique_lock lock(lib.listLock);
    c->previous = lib.tail;
    c->next = nullptr;
    (lib.tail != nullptr ? lib.tail->next : lib.head) = c;
    lib.tail = c;
}

void UnlinkLocked(xw_connection* c)
{
    Library& lib = Lib();
    (c->previous != nullptr ? c->previous->next : lib.head) = c->next;
    (c->next != nullptr ? c->next->previous : lib.tail) = c->previous;
    c->previous = c->next = nullptr;
}

bool LinkedLocked(const xw_connection* c)
{
    for (const xw_connection* p = Lib().head; p != nullptr; p = p->next)
        if (p == c)
            return true;
    return false;
}

// Unlinks the connection and drops the list's reference; the caller holds a reference of its own (or
// owns the connection alone), so the object is still there when this is called.
void Destroy(xw_connection* c)
{
    bool linked = false;
    {
        std::unique_lock lock(Lib().listLock);
        linked = LinkedLocked(c);
        if (linked)
        {
            UnlinkLocked(c);
            c->marker = 0;
        }
    }
    if (linked)
        Release(c);
}

} // namespace xw_proto::conn
