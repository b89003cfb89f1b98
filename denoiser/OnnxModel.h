#pragma once

// An ONNX model as read from its protobuf bytes: the graph's nodes, constant
// tensors, inputs and outputs, and nothing else (documentation, metadata and
// training information are skipped). The bytes are outside input: every length
// is checked against what remains, the counts of nodes, tensors, dimensions and
// elements are bounded, nested graphs are refused, and a malformed model gives
// an error value. Only float and 64-bit integer tensors are kept. Message thread.

#include "Status.h"
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace denoiser::onnx
{

enum DataType : int { floatType = 1, int64Type = 7 };

struct Tensor
{
    std::string name;
    std::vector<std::int64_t> dims;
    int dataType = floatType;
    std::vector<float> floats;          // floatType
    std::vector<std::int64_t> ints;     // int64Type
    std::size_t elementCount() const;
};

struct Attribute
{
    std::string name;
    int type = 0;                       // ONNX's AttributeType: 1 float, 2 int, 3 string, 4 tensor, 6 floats, 7 ints
    float f = 0.0f;
    std::int64_t i = 0;
    std::string s;
    std::vector<float> floats;
    std::vector<std::int64_t> ints;
    std::vector<Tensor> tensor;         // at most one
};

struct Node
{
    std::string opType, name, domain;
    std::vector<std::string> inputs, outputs;   // an empty input name is an absent optional input
    std::vector<Attribute> attributes;

    const Attribute* attribute (const std::string& attributeName) const;
};

/** A dimension of a declared input or output: a number, a symbol, or unknown. */
struct Dimension
{
    std::int64_t value = -1;
    std::string symbol;
};

struct ValueInfo
{
    std::string name;
    int elementType = 0;
    std::vector<Dimension> dims;
    bool hasShape = false;
};

struct Model
{
    std::int64_t irVersion = 0;
    std::int64_t opsetVersion = 0;      // of the default domain
    std::vector<Node> nodes;
    std::map<std::string, Tensor> initializers;
    std::vector<ValueInfo> inputs, outputs;

    static Expected<Model> parse (const std::uint8_t* bytes, std::size_t length);
};

/** Bounds on what parse() accepts. */
constexpr std::size_t maxNodes = 20000;
constexpr std::size_t maxTensorElements = 1u << 26;
constexpr std::size_t maxRank = 8;

} // namespace denoiser::onnx
