// The Arrow import, fed by a host that builds its C structures from the input bytes:
// a struct schema of generated fields (formats, names, nesting, dictionaries, now and
// then a NULL or a negative count) and batches of arrays that mostly follow it
// (lengths, offsets, null counts, buffer contents and counts, child counts that
// sometimes disagree). Buffers are always as long as the geometry the array declares
// (the C interface carries no sizes, so a shorter buffer is beyond any consumer's
// reach); everything else is the input's to choose. The load must answer with a
// documented status, take the stream over only after its schema, and release the
// stream, the schema and every batch exactly once.
#include "FuzzSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace LumoFuzz;

namespace {

class ByteSource {
public:
    ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte()
    {
        return position_ < size_ ? data_[position_++] : 0;
    }
    // 0 .. bound-1.
    int Pick(int bound)
    {
        return Byte() % bound;
    }
    // Rare choices: an exhausted input (zero bytes) never takes them, so that short
    // inputs describe the usual, well-formed case.
    bool OneIn(int n)
    {
        return Pick(n) == n - 1;
    }
    void Fill(uint8_t* out, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            out[i] = Byte();
        }
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

const char* const kFormats[] = {"g", "g", "g", "f", "l", "i", "L", "I", "d:10,2", "d:38,4", "u", "u", "vu",
                                "tss:", "tsm:", "tsu:", "tsn:UTC", "tdD", "tdm", "b", "n", "s", "c", "U",
                                "z", "w:3", "+s", "+l", "tss", "d:x", "more"};
// The rarer layouts, behind the last entry above ("?" is no format at all).
const char* const kMoreFormats[] = {"?", "+L", "+w:2", "+vl", "+m", "+r", "+us:0,1", "+ud:0,1", "vz", "Z", "tDs",
                                    "tiM", "+s"};
const char* const kNames[] = {"dt", "symbol", "close", "v", "DT", "Symbol", "", "close"};

struct SchemaNode {
    std::string Format;
    bool NullFormat = false;
    std::string Name;
    ArrowSchema Schema{};
    std::vector<std::unique_ptr<SchemaNode>> Children;
    std::vector<ArrowSchema*> ChildPointers;
    std::unique_ptr<SchemaNode> Dictionary;
};

struct ArrayNode {
    ArrowArray Array{};
    std::vector<std::unique_ptr<uint8_t[]>> Buffers;
    std::vector<const void*> BufferPointers;
    std::vector<std::unique_ptr<ArrayNode>> Children;
    std::vector<ArrowArray*> ChildPointers;
    std::unique_ptr<ArrayNode> Dictionary;
};

// Every release the library makes, counted; each structure may be released once.
struct Releases {
    int Schema = 0;
    int Stream = 0;
    std::vector<int> Batches;
};

void ReleaseChildSchema(ArrowSchema* schema)
{
    schema->release = nullptr;
}

void ReleaseChildArray(ArrowArray* array)
{
    array->release = nullptr;
}

int64_t SmallCount(ByteSource& in, int64_t usual)
{
    switch (in.Pick(16)) {
    case 15:
        return -1 - in.Pick(3);
    case 14:
    case 13:
        return in.Pick(40);
    default:
        return usual;
    }
}

// The usual field at a position of the root: the date, the instrument, then values.
const char* UsualFormat(int position)
{
    return position == 0 ? "tss:" : position == 1 ? "u" : "g";
}

std::unique_ptr<SchemaNode> MakeSchema(ByteSource& in, int depth, bool root, int position)
{
    auto node = std::make_unique<SchemaNode>();
    const uint8_t format = in.Byte();
    node->Format = root && format < 248 ? "+s" : format < 128 ? UsualFormat(position)
                                                              : kFormats[format % std::size(kFormats)];
    if (node->Format == "more") {
        node->Format = kMoreFormats[in.Pick(std::size(kMoreFormats))];
    }
    node->NullFormat = in.OneIn(64);
    node->Name = kNames[(in.Pick(std::size(kNames)) + position) % std::size(kNames)];
    if (depth < 3 && node->Format.size() > 1 && node->Format[0] == '+') {
        const uint8_t fields = in.Byte();
        const int count = node->Format == "+s" ? (root && fields < 200 ? 3 + fields % 3 : fields % 3)
                          : node->Format == "+r" || node->Format.rfind("+u", 0) == 0 ? 2
                                                                                      : 1;
        for (int i = 0; i < count; ++i) {
            node->Children.push_back(MakeSchema(in, depth + 1, false, i));
        }
    }
    if (depth < 3 && (node->Format == "i" || node->Format == "l") && in.OneIn(6)) {
        node->Dictionary = MakeSchema(in, depth + 1, false, 2);
    }
    for (auto& child : node->Children) {
        node->ChildPointers.push_back(in.OneIn(64) ? nullptr : &child->Schema);
    }
    ArrowSchema& s = node->Schema;
    s.format = node->NullFormat ? nullptr : node->Format.c_str();
    s.name = in.OneIn(16) ? nullptr : node->Name.c_str();
    s.flags = in.Pick(4);
    s.n_children = SmallCount(in, static_cast<int64_t>(node->Children.size()));
    // The pointer array always holds as many entries as the count announces.
    node->ChildPointers.resize(std::max<int64_t>(s.n_children, 0), nullptr);
    s.children = node->ChildPointers.empty() || in.OneIn(64) ? nullptr : node->ChildPointers.data();
    s.dictionary = node->Dictionary ? &node->Dictionary->Schema : nullptr;
    s.release = ReleaseChildSchema;
    return node;
}

// The width in bits of the one value buffer of a fixed-width format, or 0.
int FixedWidthBits(const std::string& format)
{
    if (format == "g" || format == "l" || format == "L" || format.rfind("ts", 0) == 0 || format == "tdm") {
        return 64;
    }
    if (format == "tDs") {
        return 64;
    }
    if (format == "f" || format == "i" || format == "I" || format == "tdD" || format == "tiM") {
        return 32;
    }
    if (format.rfind("d:", 0) == 0) {
        return 128;
    }
    if (format == "w:3") {
        return 24;
    }
    return format == "b" ? 1 : 0;
}

uint8_t* AddBuffer(ArrayNode& node, ByteSource& in, size_t bytes)
{
    node.Buffers.push_back(std::make_unique<uint8_t[]>(std::max<size_t>(bytes, 1)));
    uint8_t* buffer = node.Buffers.back().get();
    in.Fill(buffer, bytes);
    node.BufferPointers.push_back(buffer);
    return buffer;
}

size_t BitmapBytes(int64_t bits)
{
    return static_cast<size_t>((bits + 7) / 8);
}

// Offsets for `slots` values: mostly ascending small steps, sometimes the input's raw bytes.
int32_t* AddOffsets(ArrayNode& node, ByteSource& in, int64_t slots)
{
    const size_t count = static_cast<size_t>(slots + 1);
    int32_t* offsets = reinterpret_cast<int32_t*>(AddBuffer(node, in, count * sizeof(int32_t)));
    if (!in.OneIn(8)) {
        int32_t position = 0;
        for (size_t i = 0; i < count; ++i) {
            offsets[i] = position;
            position += (in.Byte() + 1) % 5;
        }
    }
    return offsets;
}

std::unique_ptr<ArrayNode> MakeArray(ByteSource& in, const SchemaNode& schema, int64_t rows)
{
    auto node = std::make_unique<ArrayNode>();
    ArrowArray& a = node->Array;
    a.length = SmallCount(in, rows);
    a.offset = in.OneIn(4) ? SmallCount(in, in.Pick(4)) : 0;
    // Buffers cover the declared geometry; a negative length or offset covers none.
    const int64_t slots = std::max<int64_t>(a.length, 0) + std::max<int64_t>(a.offset, 0);
    const std::string& format = schema.Format;
    // Null, run-end encoded and union arrays have no validity buffer.
    if (format != "n" && format != "+r" && format.rfind("+u", 0) != 0) {
        const bool validity = in.OneIn(3);
        if (validity) {
            AddBuffer(*node, in, BitmapBytes(slots));
        } else {
            node->BufferPointers.push_back(nullptr);
        }
        a.null_count = in.OneIn(4) ? SmallCount(in, in.Pick(4)) : (validity ? -1 : 0);
    }
    if (const int bits = FixedWidthBits(format); bits > 0) {
        AddBuffer(*node, in, BitmapBytes(slots * bits));
    } else if (format == "u" || format == "z") {
        int32_t* offsets = AddOffsets(*node, in, slots);
        // Raw offsets may announce more data than a test input should allocate.
        offsets[slots] = std::min(offsets[slots], 256);
        AddBuffer(*node, in, static_cast<size_t>(std::max(offsets[slots], 0)));
    } else if (format == "U" || format == "Z" || format == "+L") {
        const size_t count = static_cast<size_t>(slots + 1);
        int64_t* offsets = reinterpret_cast<int64_t*>(AddBuffer(*node, in, count * sizeof(int64_t)));
        for (size_t i = 0; i < count; ++i) {
            offsets[i] = static_cast<int64_t>(i) * in.Pick(2);
        }
        if (format != "+L") {
            AddBuffer(*node, in, static_cast<size_t>(std::max<int64_t>(offsets[slots], 0)));
        }
    } else if (format == "vu" || format == "vz") {
        uint8_t* views = AddBuffer(*node, in, static_cast<size_t>(slots) * 16);
        const int dataBuffers = in.Pick(3);
        std::vector<int64_t> sizes;
        for (int i = 0; i < dataBuffers; ++i) {
            sizes.push_back(in.Pick(40));
            AddBuffer(*node, in, static_cast<size_t>(sizes.back()));
        }
        // Mostly views that fit: short texts inline, longer ones inside a data buffer.
        for (int64_t i = 0; i < slots && !in.OneIn(8); ++i) {
            uint8_t* view = views + i * 16;
            int32_t length = in.Pick(13);
            if (dataBuffers > 0 && in.OneIn(2)) {
                const int32_t index = in.Pick(dataBuffers);
                length = 13 + in.Pick(20);
                const int32_t start = static_cast<int32_t>(std::max<int64_t>(sizes[index] - length, 0));
                std::memcpy(view + 8, &index, 4);
                std::memcpy(view + 12, &start, 4);
            }
            std::memcpy(view, &length, 4);
        }
        uint8_t* sizeBuffer = AddBuffer(*node, in, sizes.size() * sizeof(int64_t));
        if (!sizes.empty()) {
            std::memcpy(sizeBuffer, sizes.data(), sizes.size() * sizeof(int64_t));
        }
    } else if (format == "+l" || format == "+m") {
        AddOffsets(*node, in, slots);
    } else if (format == "+vl") {
        AddOffsets(*node, in, slots);
        AddBuffer(*node, in, static_cast<size_t>(slots) * sizeof(int32_t));
    } else if (format.rfind("+u", 0) == 0) {
        AddBuffer(*node, in, static_cast<size_t>(slots));
        if (format.rfind("+ud", 0) == 0) {
            AddBuffer(*node, in, static_cast<size_t>(slots) * sizeof(int32_t));
        }
    }
    for (const auto& child : schema.Children) {
        const bool ownRows = format == "+s" || format.rfind("+us", 0) == 0;
        const int64_t childRows = ownRows ? slots : format == "+w:2" ? 2 * slots : in.Pick(12);
        node->Children.push_back(MakeArray(in, *child, childRows));
    }
    if (schema.Dictionary) {
        node->Dictionary = MakeArray(in, *schema.Dictionary, in.Pick(6));
    }
    // Now and then more or fewer buffers or children than the type has.
    if (in.OneIn(32)) {
        node->BufferPointers.resize(in.Pick(5), nullptr);
    }
    for (auto& child : node->Children) {
        node->ChildPointers.push_back(in.OneIn(64) ? nullptr : &child->Array);
    }
    a.n_buffers = in.OneIn(64) ? -1 : static_cast<int64_t>(node->BufferPointers.size());
    a.buffers = node->BufferPointers.empty() || in.OneIn(64) ? nullptr : node->BufferPointers.data();
    a.n_children = SmallCount(in, static_cast<int64_t>(node->Children.size()));
    node->ChildPointers.resize(std::max<int64_t>(a.n_children, 0), nullptr);
    a.children = node->ChildPointers.empty() || in.OneIn(64) ? nullptr : node->ChildPointers.data();
    if (node->Dictionary && !in.OneIn(16)) {
        a.dictionary = &node->Dictionary->Array;
    }
    a.release = ReleaseChildArray;
    return node;
}

struct Host;

// Tells the library's release of a moved batch which batch it was.
struct BatchTag {
    Host* Owner;
    size_t Index;
};

// Arrow's metadata encoding of one key and value (native 32-bit lengths).
std::string Metadata(const std::string& key, const std::string& value)
{
    std::string encoded;
    const auto appendInt = [&encoded](int32_t number) {
        encoded.append(reinterpret_cast<const char*>(&number), sizeof number);
    };
    appendInt(1);
    appendInt(static_cast<int32_t>(key.size()));
    encoded += key;
    appendInt(static_cast<int32_t>(value.size()));
    encoded += value;
    return encoded;
}

// Now and then a field declared as an extension type over its own layout. Drawn from
// the bytes left after the batches, so that the rest of an input keeps its meaning.
void AddExtensions(ByteSource& in, SchemaNode& node)
{
    static const std::string json = Metadata("ARROW:extension:name", "arrow.json");
    static const std::string uuid = Metadata("ARROW:extension:name", "arrow.uuid");
    if (in.OneIn(16)) {
        node.Schema.metadata = in.OneIn(2) ? uuid.c_str() : json.c_str();
    }
    for (auto& child : node.Children) {
        AddExtensions(in, *child);
    }
}

// The host's stream: the generated schema, then its batches; each may be made to fail.
struct Host {
    std::unique_ptr<SchemaNode> Schema;
    std::vector<std::unique_ptr<ArrayNode>> Batches;
    bool FailSchema = false;
    size_t FailNextAt = SIZE_MAX;
    size_t Next = 0;
    std::vector<BatchTag> Tags;
    Releases Released;
};

Host* HostOf(ArrowArrayStream* stream)
{
    return static_cast<Host*>(stream->private_data);
}

void ReleaseRootSchema(ArrowSchema* schema)
{
    ++static_cast<Host*>(schema->private_data)->Released.Schema;
    schema->release = nullptr;
}

void ReleaseBatch(ArrowArray* array)
{
    const auto* tag = static_cast<const BatchTag*>(array->private_data);
    ++tag->Owner->Released.Batches[tag->Index];
    array->release = nullptr;
}

int GetSchema(ArrowArrayStream* stream, ArrowSchema* out)
{
    Host* host = HostOf(stream);
    if (host->FailSchema) {
        return EIO;
    }
    *out = host->Schema->Schema;
    out->release = ReleaseRootSchema;
    out->private_data = host;
    return 0;
}

int GetNext(ArrowArrayStream* stream, ArrowArray* out)
{
    Host* host = HostOf(stream);
    if (host->Next == host->FailNextAt) {
        return EIO;
    }
    if (host->Next == host->Batches.size()) {
        *out = ArrowArray{};
        return 0;
    }
    *out = host->Batches[host->Next]->Array;
    out->release = ReleaseBatch;
    out->private_data = &host->Tags[host->Next];
    ++host->Next;
    return 0;
}

const char* GetLastError(ArrowArrayStream*)
{
    return "the host's stream broke";
}

void ReleaseStream(ArrowArrayStream* stream)
{
    ++HostOf(stream)->Released.Stream;
    stream->release = nullptr;
}

const char* const kConfigs[] = {"{}", "{\"assumeContract\": true}", "{\"alignmentMode\": \"union\"}",
                                "{\"alignmentMode\": \"jagged\", \"assumeContract\": true}",
                                "{\"computedFields\": {\"r\": \"$close / Ref($close, 1)\"}}"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteSource in(data, size);
    Host host;
    const char* config = kConfigs[in.Pick(std::size(kConfigs))];
    host.FailSchema = in.OneIn(64);
    // The root: most often a struct of a few fields, each of which may be nested.
    host.Schema = MakeSchema(in, 0, true, 0);
    const SchemaNode& root = *host.Schema;

    const uint8_t batchByte = in.Byte();
    const int batches = batchByte == 255 ? 0 : 1 + batchByte % 3;
    for (int i = 0; i < batches; ++i) {
        host.Batches.push_back(MakeArray(in, root, (in.Byte() + 4) % 9));
    }
    host.Released.Batches.assign(host.Batches.size(), 0);
    for (size_t i = 0; i < host.Batches.size(); ++i) {
        host.Tags.push_back({&host, i});
    }
    if (in.OneIn(16)) {
        host.FailNextAt = in.Pick(batches + 1);
    }
    AddExtensions(in, *host.Schema);

    ArrowArrayStream stream{GetSchema, GetNext, GetLastError, ReleaseStream, &host};
    // One engine for every input (engines are costly to create): a failed load keeps what it had.
    static const int64_t handle = lf_create_engine();
    const int32_t status = lf_load_data(handle, &stream, config);
    CheckStatus(handle, status);
    const bool taken = stream.release == nullptr;
    Require(taken != host.FailSchema, "the stream was taken over exactly when its schema was read");
    Require(host.Released.Stream == (taken ? 1 : 0), "the stream was released once");
    Require(host.Released.Schema == (host.FailSchema ? 0 : 1), "the schema was released once");
    for (size_t i = 0; i < host.Batches.size(); ++i) {
        Require(host.Released.Batches[i] == (i < host.Next ? 1 : 0), "each batch handed out was released once");
    }
    if (!taken) {
        stream.release(&stream);
    }
    if (status == 0) {
        Run(handle, lf_compute_factors, "{\"factors\": [\"$close\", \"$v\"]}");
    }
    return 0;
}
