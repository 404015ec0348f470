#include "Lumo.Factor.Native/NativeExports.h"

#include "Lumo.Factor.Native/Arrow/ArrowSessionRunner.h"
#include "Lumo.Factor.Native/NativeHandleRegistry.h"
#include "Lumo.Factor.Native/NativeLoadConfig.h"
#include "Lumo.Factor.Native/NativeRequestRunner.h"
#include "Platform/Exceptions.h"
#include "Platform/ParallelWorkers.h"
#include "Platform/Text.h"

#include <new>

namespace Lumo::Factor::Native {

namespace {

using Arrow::ArrowSessionRunner;

constexpr int32_t Code(NativeErrorCode code) noexcept
{
    return static_cast<int32_t>(code);
}

constexpr std::string_view kOutOfMemory = "Insufficient memory to continue the execution of the program.";

// Copies a message; when even that fails for lack of memory, the memory text stands in.
void AssignMessage(std::string& message, std::string_view text) noexcept
{
    try {
        message.assign(text);
    } catch (...) {
        message.clear();
    }
}

// Whether a parallel loop's error holds an allocation failure, in any iteration or nested loop.
bool HoldsOutOfMemory(const Platform::AggregateException& aggregate) noexcept
{
    for (const std::exception_ptr& inner : aggregate.InnerExceptions()) {
        try {
            std::rethrow_exception(inner);
        } catch (const std::bad_alloc&) {
            return true;
        } catch (const Platform::AggregateException& nested) {
            if (HoldsOutOfMemory(nested)) {
                return true;
            }
        } catch (...) {
            // Any other error of an iteration: the next one may still be an allocation failure.
        }
    }
    return false;
}

// Runs a body whose every error becomes a code and the engine's last-error text.
template <class Body>
int32_t Guarded(int64_t handle, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        std::string message;
        const NativeErrorCode code = NativeExports::MapError(std::current_exception(), message);
        return NativeExports::Fail(handle, code, message);
    }
}

// The engine under a handle; null for handle 0 or a handle that is not registered
// (both answered with InvalidRequest and no text).
std::shared_ptr<NativeCallContext> FindEngine(int64_t handle)
{
    return handle == 0 ? nullptr : NativeHandleRegistry::TryGet(handle);
}

using RequestRun = ArrowArrayStream* (*)(const NativeLoadedStatePtr&, std::string_view, NativeCallContext&);

int32_t RunRequest(int64_t handle, const char* configJson, ArrowArrayStream** out, RequestRun run) noexcept
{
    if (out == nullptr) {
        return Code(NativeErrorCode::InvalidRequest);
    }
    ArrowArrayStream* result = nullptr;
    const int32_t code = Guarded(handle, [&]() -> int32_t {
        const std::string_view config = configJson != nullptr ? configJson : "";
        const std::shared_ptr<NativeCallContext> context = FindEngine(handle);
        if (!context) {
            return Code(NativeErrorCode::InvalidRequest);
        }
        if (Platform::IsNullOrWhiteSpace(config)) {
            NativeHandleRegistry::SetLastError(handle, "Config JSON cannot be empty.");
            return Code(NativeErrorCode::InvalidRequest);
        }
        NativeLoadedStatePtr state;
        if (!NativeHandleRegistry::TryGetLoadedState(handle, state)) {
            NativeHandleRegistry::SetLastError(handle, "No dataset loaded. Call lf_load_data first.");
            return Code(NativeErrorCode::InvalidRequest);
        }
        result = run(state, config, *context);
        NativeHandleRegistry::ClearLastError(handle);
        return Code(NativeErrorCode::Success);
    });
    if (code != Code(NativeErrorCode::Success) && result != nullptr) {
        // Made, but the call failed afterwards: the host never sees it.
        NativeExports::ReleaseArrayStream(result);
        result = nullptr;
    }
    *out = result;
    return code;
}

} // namespace

NativeErrorCode NativeExports::MapError(const std::exception_ptr& error, std::string& message) noexcept
{
    try {
        std::rethrow_exception(error);
    } catch (const Platform::JsonReaderException& e) {
        AssignMessage(message, e.Message());
        return NativeErrorCode::InvalidRequest;
    } catch (const Platform::ArgumentException& e) {
        AssignMessage(message, e.Message());
        return NativeErrorCode::InvalidRequest;
    } catch (const Platform::InvalidDataException& e) {
        AssignMessage(message, e.Message());
        return NativeErrorCode::InvalidData;
    } catch (const Platform::AggregateException& e) {
        // Out of memory in one iteration is out of memory for the call, whatever else failed with it.
        AssignMessage(message, HoldsOutOfMemory(e) ? kOutOfMemory : e.Message());
        return NativeErrorCode::Failure;
    } catch (const Platform::Exception& e) {
        AssignMessage(message, e.Message());
        return NativeErrorCode::Failure;
    } catch (const std::bad_alloc&) {
        AssignMessage(message, kOutOfMemory);
        return NativeErrorCode::Failure;
    } catch (const std::exception& e) {
        AssignMessage(message, e.what());
        return NativeErrorCode::Failure;
    } catch (...) {
        AssignMessage(message, "An unknown error occurred.");
        return NativeErrorCode::Failure;
    }
}

int32_t NativeExports::Fail(int64_t handle, NativeErrorCode code, std::string_view message) noexcept
{
    try {
        NativeHandleRegistry::SetLastError(handle, message);
    } catch (...) {
        // No room for the text: the engine keeps its previous one, the code still tells the failure.
    }
    return Code(code);
}

std::string NativeExports::BuildBuildInfo(std::string_view version)
{
    return "Lumo.Factor.Native/" + std::string(version.empty() ? std::string_view("0.0.0.0") : version);
}

int64_t NativeExports::CreateEngine() noexcept
{
    try {
        // Before any request, where a failure to start them is a 0 and not the end of the process.
        Platform::ParallelWorkers::Start();
        return NativeHandleRegistry::Create();
    } catch (...) {
        return 0;
    }
}

int32_t NativeExports::lf_dispose_engine(int64_t handle) noexcept
{
    if (handle == 0) {
        return Code(NativeErrorCode::InvalidRequest);
    }
    try {
        return NativeHandleRegistry::Remove(handle) ? Code(NativeErrorCode::Success)
                                                    : Code(NativeErrorCode::InvalidRequest);
    } catch (...) {
        return Code(NativeErrorCode::Failure);
    }
}

const char* NativeExports::GetLastError(int64_t handle) noexcept
{
    try {
        return NativeHandleRegistry::GetLastErrorPointer(handle);
    } catch (...) {
        return nullptr;
    }
}

int32_t NativeExports::lf_load_data(int64_t handle, ArrowArrayStream* input, const char* configJson) noexcept
{
    return Guarded(handle, [&]() -> int32_t {
        const std::string_view config = configJson != nullptr ? configJson : "";
        const std::shared_ptr<NativeCallContext> context = FindEngine(handle);
        if (!context) {
            return Code(NativeErrorCode::InvalidRequest);
        }
        if (input == nullptr) {
            NativeHandleRegistry::SetLastError(handle, "Input ArrowArrayStream pointer cannot be null.");
            return Code(NativeErrorCode::InvalidRequest);
        }
        if (Platform::IsNullOrWhiteSpace(config)) {
            NativeHandleRegistry::SetLastError(handle, "Config JSON cannot be empty.");
            return Code(NativeErrorCode::InvalidRequest);
        }
        const NativeLoadConfig load = NativeLoadConfig::Parse(config);
        // Stays installed even when a later step fails.
        context->ConfigureAliasTemplates(load.AliasTemplates);
        Arrow::ImportedWorkspace imported = ArrowSessionRunner::ImportWorkspace(
            input, load.DateColumn, load.InstrumentColumn, load.AlignmentMode, load.AssumeContract);
        if (load.ComputedFields && !load.ComputedFields->empty()) {
            imported = ArrowSessionRunner::ApplyComputedFields(std::move(imported), *context, *load.ComputedFields,
                                                               load.ComputedFieldsFloat32Arithmetic);
        }
        NativeLoadedStatePtr state = ArrowSessionRunner::BuildLoadedState(imported, load.DateColumn,
                                                                          load.InstrumentColumn);
        if (!NativeHandleRegistry::SetLoadedState(handle, std::move(state))) {
            // The engine was disposed while the load ran.
            return Code(NativeErrorCode::InvalidRequest);
        }
        NativeHandleRegistry::ClearLastError(handle);
        return Code(NativeErrorCode::Success);
    });
}

int32_t NativeExports::lf_compute_factors(int64_t handle, const char* configJson, ArrowArrayStream** out) noexcept
{
    return RunRequest(handle, configJson, out, &NativeRequestRunner::RunComputeFactors);
}

int32_t NativeExports::lf_analyze_ic_atomic(int64_t handle, const char* configJson, ArrowArrayStream** out) noexcept
{
    return RunRequest(handle, configJson, out, &NativeRequestRunner::RunAnalyzeIcAtomic);
}

int32_t NativeExports::lf_analyze_ic_summary(int64_t handle, const char* configJson, ArrowArrayStream** out) noexcept
{
    return RunRequest(handle, configJson, out, &NativeRequestRunner::RunAnalyzeIcSummary);
}

int32_t NativeExports::lf_compute_ic_summary(int64_t handle, const char* configJson, ArrowArrayStream** out) noexcept
{
    return RunRequest(handle, configJson, out, &NativeRequestRunner::RunComputeIcSummary);
}

void NativeExports::ReleaseArrayStream(ArrowArrayStream* stream) noexcept
{
    if (stream == nullptr) {
        return;
    }
    try {
        if (stream->release != nullptr) {
            stream->release(stream);
        }
    } catch (...) {
        // A release callback is C code; nothing of it may cross back to the host.
    }
    delete stream;
}

} // namespace Lumo::Factor::Native
