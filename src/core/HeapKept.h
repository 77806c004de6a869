#pragma once
// Jobs that make and free many large buffers in turn (pictures, PDF pages)
// would otherwise have glibc hand the top of its heap, or each buffer's own
// mapping, back to the system after every use and fault it in afresh for the
// next: on a virtual machine first touching fresh memory costs more than the
// work done in it. While a HeapKeptWhileWorking lives, freed memory stays in
// the heap for reuse; after the last one ends, the heap is trimmed once and
// glibc's defaults are back.
class HeapKeptWhileWorking {
public:
    HeapKeptWhileWorking();
    ~HeapKeptWhileWorking();
    HeapKeptWhileWorking(const HeapKeptWhileWorking&) = delete;
    HeapKeptWhileWorking& operator=(const HeapKeptWhileWorking&) = delete;
};
