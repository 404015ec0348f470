// The C interface on a small loaded panel, driven by arbitrary request texts: the
// first byte picks the request, the rest is a formula text (placed in a well-formed
// request) or the whole JSON of a request or of a load. Every call must answer with
// a documented status, a last-error text after a failure, and a result stream that
// imports and validates as Arrow data.
#include "FuzzSupport.h"

#include <arrow/api.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace LumoFuzz;

namespace {

// Four instruments (two spellings of one), 40 days, prices with gaps, a factor and a label.
std::shared_ptr<arrow::RecordBatch> Panel()
{
    const char* symbols[] = {"AAA", "BBB", "bbb ", "CCC"};
    arrow::TimestampBuilder dates(arrow::timestamp(arrow::TimeUnit::SECOND), arrow::default_memory_pool());
    arrow::StringBuilder names;
    std::vector<arrow::DoubleBuilder> values(6);
    uint64_t state = 42;
    for (int day = 0; day < 40; ++day) {
        for (int s = 0; s < 4; ++s) {
            if ((day + s) % 11 == 10) {
                continue;
            }
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const double noise = static_cast<double>(state >> 11) / 9007199254740992.0;
            Require(dates.Append(1704067200 + int64_t{86400} * day).ok(), "append");
            Require(names.Append(symbols[s]).ok(), "append");
            const double close = 10.0 + s + day * 0.1 + noise;
            const double row[] = {close - 0.2, close + 0.5, close - 0.6, close, 1000.0 + 37 * noise, noise - 0.5};
            for (size_t v = 0; v < values.size(); ++v) {
                const bool gap = (day * 7 + s + static_cast<int>(v)) % 23 == 0;
                Require((gap ? values[v].AppendNull() : values[v].Append(row[v])).ok(), "append");
            }
        }
    }
    std::vector<std::shared_ptr<arrow::Array>> columns(2);
    Require(dates.Finish(&columns[0]).ok() && names.Finish(&columns[1]).ok(), "finish");
    arrow::FieldVector fields = {arrow::field("dt", arrow::timestamp(arrow::TimeUnit::SECOND)),
                                 arrow::field("symbol", arrow::utf8())};
    const char* valueNames[] = {"open", "high", "low", "close", "volume", "f"};
    for (size_t v = 0; v < values.size(); ++v) {
        columns.emplace_back();
        Require(values[v].Finish(&columns.back()).ok(), "finish");
        fields.push_back(arrow::field(valueNames[v], arrow::float64()));
    }
    return arrow::RecordBatch::Make(arrow::schema(fields), columns[0]->length(), columns);
}

int32_t Load(int64_t handle, const char* config)
{
    auto reader = arrow::RecordBatchReader::Make({Panel()});
    Require(reader.ok(), "reader");
    ArrowArrayStream stream{};
    Require(arrow::ExportRecordBatchReader(*reader, &stream).ok(), "export");
    const int32_t status = lf_load_data(handle, &stream, config);
    if (stream.release != nullptr) {
        stream.release(&stream);
    }
    return status;
}

std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

int64_t LoadedEngine()
{
    static const int64_t handle = lf_create_engine();
    // The engine keeps every distinct formula text it compiled until the next load; a
    // reload now and then keeps a long run's memory flat.
    static int64_t calls = 0;
    if (calls++ % 4096 == 0) {
        Require(Load(handle, "{}") == 0, "the panel does not load");
    }
    return handle;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int64_t engine = LoadedEngine();
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 8) {
    case 0:
        Run(engine, lf_compute_factors, "{\"factors\": [" + JsonString(text) + "]}");
        break;
    case 1:
        Run(engine, lf_compute_ic_summary,
            "{\"factor\": " + JsonString(text) + ", \"label\": \"Ref($close, -2) / Ref($close, -1) - 1\"}");
        break;
    case 2:
        Run(engine, lf_compute_ic_summary, "{\"factor\": \"$f\", \"label\": " + JsonString(text) + "}");
        break;
    case 3:
        Run(engine, lf_compute_factors, text);
        break;
    case 4:
        Run(engine, lf_analyze_ic_atomic, text);
        break;
    case 5:
        Run(engine, lf_analyze_ic_summary, text);
        break;
    case 6:
        Run(engine, lf_compute_ic_summary, text);
        break;
    default: {
        // A load with this configuration on an engine of its own (engines are costly to
        // create, so one serves every such input); after a success the data must be readable.
        static const int64_t handle = lf_create_engine();
        const int32_t status = Load(handle, text.c_str());
        CheckStatus(handle, status);
        if (status == 0) {
            Run(handle, lf_compute_factors, "{\"factors\": [\"$close\"]}");
        }
        break;
    }
    }
    return 0;
}
