#pragma once
// The region fill: the area around a point painted up to a border colour, span by span from
// a queue whose size is worked out beforehand, so that it never runs out of room or memory
// in the middle of a picture (gfx/region_fill.cpp says why the room suffices).
#include <cstddef>
#include <cstdint>

#include <memory>
#include <utility>
#include <vector>

#include "gfx/screen.h"

// An allocator whose value-initialisation leaves the memory as it is, so that a vector
// can be sized without writing (and so making resident) every element.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Slots for the fill's span queue, kept from one fill to the next so that a fill each frame
// does not fault in fresh memory (the queue itself is per call). An allocation cache, not
// screen state. The slots are left uninitialised: a small fill touches only the few pages
// it uses.
struct FillSpans {
    std::vector<uint32_t, UninitialisedAllocator<uint32_t>> slots;
};

// Paint the 4-connected area around (x, y) up to pixels of the border colour
// (border -1: the fill colour itself). The queue holds `queue_capacity` pending spans.
void fill_region(ScreenState& screen, FillSpans& spans, float x, float y, int16_t colour = -1, int16_t border = -1);
void fill_region_with_capacity(ScreenState& screen, FillSpans& spans, float x, float y, int16_t colour, int16_t border,
                               size_t queue_capacity);
