#include "Lumo.Factor.Native/Arrow/ArrowInputStream.h"

#include "Lumo.Factor.Native/Arrow/ArrowCStructureCheck.h"
#include "Lumo.Factor.Native/Arrow/ArrowTextColumnCheck.h"
#include "Platform/Exceptions.h"

#include <arrow/array.h>
#include <arrow/c/bridge.h>
#include <arrow/record_batch.h>
#include <arrow/type.h>
#include <arrow/type_traits.h>

#include <cstring>
#include <string>

namespace Lumo::Factor::Native::Arrow {

namespace {

std::string StreamErrorText(ArrowArrayStream* stream, int code)
{
    const char* text = stream->get_last_error != nullptr ? stream->get_last_error(stream) : nullptr;
    if (text != nullptr && *text != '\0') {
        return text;
    }
    return "The Arrow C stream reported error " + std::to_string(code) + " (" + std::strerror(code) + ").";
}

// Releases a schema that was not imported.
struct SchemaGuard {
    ArrowSchema* Schema;
    ~SchemaGuard()
    {
        if (Schema->release != nullptr) {
            Schema->release(Schema);
        }
    }
};

} // namespace

ArrowInputStream::OwnedStream::~OwnedStream()
{
    if (Stream.release != nullptr) {
        Stream.release(&Stream);
    }
}

ArrowInputStream::ArrowInputStream(ArrowArrayStream* hostStream)
{
    if (hostStream == nullptr) {
        throw Platform::ArgumentNullException("stream");
    }
    if (hostStream->release == nullptr) {
        throw Platform::ArgumentException("Cannot import released ArrowArrayStream.", "stream");
    }
    if (hostStream->get_schema == nullptr || hostStream->get_next == nullptr) {
        throw Platform::ArgumentException("The ArrowArrayStream has no get_schema or get_next callback.", "stream");
    }
    ArrowSchema schema{};
    const int code = hostStream->get_schema(hostStream, &schema);
    if (code != 0) {
        // The stream stays with the host; a schema half-made by the failing call is not ours to release.
        throw Platform::InvalidOperationException(StreamErrorText(hostStream, code));
    }
    // Take the stream over: from here on it is released exactly once, by owned_.
    owned_.Stream = *hostStream;
    hostStream->release = nullptr;
    SchemaGuard guard{&schema};
    if (const std::string fault = ArrowCStructureCheck::FindFault(schema); !fault.empty()) {
        throw Platform::InvalidOperationException(fault);
    }
    auto imported = arrow::ImportSchema(&schema);
    if (!imported.ok()) {
        throw Platform::InvalidOperationException(imported.status().ToString());
    }
    schema_ = imported.MoveValueUnsafe();
}

ArrowInputStream::~ArrowInputStream() = default;

void ArrowInputStream::ThrowStreamError(int code) const
{
    throw Platform::InvalidOperationException(StreamErrorText(const_cast<ArrowArrayStream*>(&owned_.Stream), code));
}

std::shared_ptr<arrow::RecordBatch> ArrowInputStream::ReadNext()
{
    if (ended_) {
        return nullptr;
    }
    ArrowArray array{};
    const int code = owned_.Stream.get_next(&owned_.Stream, &array);
    if (code != 0) {
        ThrowStreamError(code);
    }
    if (array.release == nullptr) {
        ended_ = true;
        return nullptr;
    }
    if (const std::string fault = ArrowCStructureCheck::FindFault(array, *schema_); !fault.empty()) {
        // The importer never sees this batch, so it is released here.
        array.release(&array);
        throw Platform::InvalidOperationException(fault);
    }
    // The importer releases the array on failure as well.
    auto batch = arrow::ImportRecordBatch(&array, schema_);
    if (!batch.ok()) {
        throw Platform::InvalidOperationException(batch.status().ToString());
    }
    // The C interface carries no buffer sizes: a column shorter than its batch would
    // otherwise be read past its end. The check is per column, not per cell, except for
    // text columns, whose offsets or views must be checked cell by cell before a cell
    // is read through them.
    arrow::Status valid = (*batch)->Validate();
    for (int i = 0; valid.ok() && i < (*batch)->num_columns(); ++i) {
        const std::shared_ptr<arrow::Array>& column = (*batch)->column(i);
        if (arrow::is_binary_like(column->type_id()) || arrow::is_large_binary_like(column->type_id()) ||
            column->type_id() == arrow::Type::STRING_VIEW || column->type_id() == arrow::Type::BINARY_VIEW) {
            valid = ArrowTextColumnCheck::ValidateFull(*column);
        }
    }
    if (!valid.ok()) {
        throw Platform::InvalidOperationException(valid.ToString());
    }
    return batch.MoveValueUnsafe();
}

} // namespace Lumo::Factor::Native::Arrow
