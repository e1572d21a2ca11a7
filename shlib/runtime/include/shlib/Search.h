#pragma once
// Binary search over a sorted array, and pointer tests for values handed in by callers.

#include <cstddef>

namespace shlib
{
using CompareFunction = int (*)(const void* key, const void* element);

// Index of an element equal to the key, or -1. The insert position, when asked for, receives the index
// at which the key belongs (the found index when it is there).
long BinarySearch(const void* key, const void* array, size_t count, size_t elementSize,
                  CompareFunction compare, size_t* insertPosition = nullptr);

// Any function pointer type converts to this one with reinterpret_cast.
using AnyFunction = void (*)();
// Bad when null or not in executable memory.
bool IsBadFunctionPointer(AnyFunction function);
// Bad when null or its first 8 characters (or fewer, up to its terminator) are not readable.
bool IsBadTextPointer(const char* text);
// True when size bytes from address can be read.
bool IsReadableMemory(const void* address, size_t size);
} // namespace shlib
