#pragma once
// The bodies of the exported C functions. Nothing thrown inside the library
// leaves these functions: every error becomes a status code and, once the
// engine was found, its last-error text.
#include "Lumo.Factor.Native/NativeErrorCode.h"
#include "lumo_factor.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace Lumo::Factor::Native {

class NativeExports final {
public:
    NativeExports() = delete;

    // 0 when no engine could be created (0 is never a valid handle).
    static int64_t CreateEngine() noexcept;
    static int32_t lf_dispose_engine(int64_t handle) noexcept;
    static const char* GetLastError(int64_t handle) noexcept;
    static int32_t lf_load_data(int64_t handle, ArrowArrayStream* input, const char* configJson) noexcept;
    static int32_t lf_compute_factors(int64_t handle, const char* configJson, ArrowArrayStream** out) noexcept;
    static int32_t lf_analyze_ic_atomic(int64_t handle, const char* configJson, ArrowArrayStream** out) noexcept;
    static int32_t lf_analyze_ic_summary(int64_t handle, const char* configJson, ArrowArrayStream** out) noexcept;
    static int32_t lf_compute_ic_summary(int64_t handle, const char* configJson, ArrowArrayStream** out) noexcept;
    // Calls release when set, then frees the structure (allocated with new by the result exporter).
    static void ReleaseArrayStream(ArrowArrayStream* stream) noexcept;

    // Stores the message as the engine's last-error text when the handle is registered;
    // returns the code.
    static int32_t Fail(int64_t handle, NativeErrorCode code, std::string_view message) noexcept;
    // The one place where errors become status codes: JSON syntax and argument errors 1,
    // invalid data 3, everything else 5. The message is the text the host reads; an allocation
    // failure, also one inside a parallel loop's aggregate error, reads as out of memory.
    static NativeErrorCode MapError(const std::exception_ptr& error, std::string& message) noexcept;
    // "Lumo.Factor.Native/" + version ("0.0.0.0" when the build carries none).
    static std::string BuildBuildInfo(std::string_view version);
};

} // namespace Lumo::Factor::Native
