#pragma once
// Checks shared by the fuzz targets that drive the C interface: a broken promise of
// the interface aborts, so that libFuzzer keeps the input.
#include "lumo_factor.h"

#include <arrow/c/bridge.h>
#include <arrow/record_batch.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace LumoFuzz {

inline void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken contract: %s\n", what);
        std::abort();
    }
}

// A documented status, and a last-error text that is empty exactly after a success.
inline void CheckStatus(int64_t handle, int32_t status)
{
    Require(status == 0 || status == 1 || status == 3 || status == 5, "undocumented status");
    const char* error = lf_get_last_error(handle);
    Require(error != nullptr, "no last-error text");
    Require((status == 0) == (*error == '\0'), "last-error text does not match the status");
}

// Imports a result stream, validates every batch in full and frees the stream.
inline void Drain(ArrowArrayStream* out)
{
    auto reader = arrow::ImportRecordBatchReader(out);
    lf_release_array_stream(out);
    Require(reader.ok(), "result stream does not import");
    while (true) {
        auto batch = (*reader)->Next();
        Require(batch.ok(), "result stream fails");
        if (*batch == nullptr) {
            break;
        }
        Require((*batch)->ValidateFull().ok(), "result batch invalid");
    }
}

using Request = int32_t (*)(int64_t, const char*, ArrowArrayStream**);

// One request: its status checked and its result stream, if any, read through.
inline void Run(int64_t handle, Request request, const std::string& json)
{
    ArrowArrayStream* out = nullptr;
    const int32_t status = request(handle, json.c_str(), &out);
    CheckStatus(handle, status);
    Require((status == 0) == (out != nullptr), "result stream does not match the status");
    if (out != nullptr) {
        Drain(out);
    }
}

} // namespace LumoFuzz
