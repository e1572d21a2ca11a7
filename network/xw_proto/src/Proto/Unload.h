#pragma once
// Tells the process's exit from the library's unloading (Unload.cpp).

namespace xw_proto::conn
{
// Makes the second marker; called before a transport starts.
void MarkTransportStart();
} // namespace xw_proto::conn
