/*
 * Keeps a growing array of 64-bit values that has a free slot after every successful push. Push
 * stores the value and, once the array is full, doubles the capacity at once instead of waiting
 * for the next push. If that later growth fails, the value is already stored and counted in len
 * although the push reports an error.
 */
#include <cstdlib>

#include "core/arguments.hpp"
#include "core/log.hpp"

namespace {

bool grow(ZOVAdynArrayUint64* array) {
    // Dividing instead of multiplying keeps the byte count of the doubled array from wrapping.
    if (array->cap > SIZE_MAX / 2 / sizeof(uint64_t))
        return false;
    auto* grown =
        static_cast<uint64_t*>(std::realloc(array->arr, 2 * array->cap * sizeof(uint64_t)));
    if (grown == nullptr)
        return false;
    array->arr = grown;
    array->cap *= 2;
    return true;
}

}  // namespace

extern "C" {

ZOVAerror zova_dyn_array_uint64_create(ZOVAdynArrayUint64* array, uint64_t initialCap) {
    ZOVA_REQUIRE(array);
    const uint64_t cap = initialCap != 0 ? initialCap : ZOVA_DYN_ARRAY_DEFAULT_CAP;
    array->len = 0;
    array->cap = 0;
    array->arr = cap <= SIZE_MAX / sizeof(uint64_t)
                     ? static_cast<uint64_t*>(std::malloc(cap * sizeof(uint64_t)))
                     : nullptr;
    if (array->arr == nullptr)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to alloc dynamic array");
    array->cap = cap;
    return ZOVA_SUCCESS;
}

void zova_dyn_array_uint64_destroy(ZOVAdynArrayUint64* array) {
    if (array->arr != nullptr)
        std::free(array->arr);
}

ZOVAerror zova_dyn_array_uint64_push(ZOVAdynArrayUint64* array, uint64_t value) {
    // An array left full by an earlier failed growth grows before it stores.
    if (array->len >= array->cap && !grow(array))
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to realloc dynamic array");
    array->arr[array->len++] = value;
    // With capacity 4, the fourth push stores at index 3, makes len 4 and grows to 8 here.
    if (array->len == array->cap && !grow(array))
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to realloc dynamic array");
    return ZOVA_SUCCESS;
}

}  // extern "C"
