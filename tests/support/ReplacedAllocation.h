// The program-wide allocation functions of a test executable that counts its allocations: new
// takes its memory from support::CountedAllocate (malloc-like: null when out of memory) and delete
// gives it back through support::CountedFree. Include this in exactly one source file of the
// executable, the one that defines those two.
#pragma once

#include <cstddef>
#include <new>

namespace support {

void* CountedAllocate(std::size_t size);
void CountedFree(void* p);

} // namespace support

// new is malloc and delete free underneath, which GCC's matching check cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    if (void* p = support::CountedAllocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = support::CountedAllocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return support::CountedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return support::CountedAllocate(size);
}
void operator delete(void* p) noexcept
{
    support::CountedFree(p);
}
void operator delete[](void* p) noexcept
{
    support::CountedFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    support::CountedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    support::CountedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    support::CountedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    support::CountedFree(p);
}

#pragma GCC diagnostic pop
