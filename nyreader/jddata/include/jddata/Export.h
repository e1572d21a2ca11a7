#pragma once
// The mark of what the library exports. Its C interface (nyreader/NyReaderRecords.h), which its callers
// include without any of the library's other folders, carries the same definition; the readers include
// both, so the compiler warns should the two ever differ.

#define NY_EXPORT __attribute__((visibility("default")))
