#pragma once

// What the streaming runtime's preparation shares: the shapes and their limits,
// the kernels a step runs, and the builder that turns a model's nodes into steps
// (NetworkBuilder.cpp: the walk, the values and the folding of constants;
// NetworkOps.cpp: the float operators; NetworkShapeOps.cpp: the integers known
// at preparation and the operators on them). Message thread, like prepare().

#include "Network.h"
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace denoiser::onnx::detail
{
using Shape = std::vector<std::int64_t>;
using Prepared = PreparedNetwork;
constexpr auto none = std::numeric_limits<std::size_t>::max();
constexpr std::size_t maxValueElements = 1u << 24;
constexpr std::size_t maxNetworkElements = 1u << 25;     // every buffer and folded constant together

/** The number of elements of a shape, or none when it is negative or too large. */
inline std::size_t countOf (const Shape& shape)
{
    std::size_t n = 1;

    for (auto d : shape)
    {
        if (d < 0 || (d > 0 && n > maxValueElements / static_cast<std::size_t> (d)))
            return none;

        n *= static_cast<std::size_t> (d);
    }

    return n;
}

std::string describe (const Shape& s);

/** Strides of `inputShape` for each axis of `outShape` under numpy broadcasting;
    false when the shapes do not broadcast. */
bool broadcastStrides (const Shape& inputShape, const Shape& outShape, std::vector<std::size_t>& strides);

/** Runs one step on resolved pointers (NetworkKernels.cpp); the shapes were
    checked when the step was made. Any thread: it neither allocates nor locks. */
void execute (const Prepared::Step& step, const float* const* in, float* const* out,
              float* gruState, float* scratch) noexcept;

/** Makes a PreparedNetwork from a model, one node at a time. */
class Builder
{
public:
    explicit Builder (const Model& m) : model (m) {}

    Expected<std::shared_ptr<const Prepared>> build (const std::vector<InputDeclaration>& inputs,
                                                     const std::vector<std::string>& outputs);

private:
    // The values (NetworkBuilder.cpp)
    void addTensor (const std::string& name, const Tensor& t);
    std::size_t input (const Node& node, std::size_t i, std::string& problem);
    const Shape& shapeOf (std::size_t id) const    { return net->values[id].shape; }
    bool isConstant (std::size_t id) const          { return net->values[id].kind == Prepared::Kind::constant; }
    std::int64_t intAttribute (const Node& node, const char* name, std::int64_t fallback);
    std::string normaliseAxis (std::int64_t& axis, std::size_t rank);
    std::string addNode (const Node& node);
    std::string finish (const Node& node, Prepared::Step& step, const std::vector<Shape>& outShapes);

    // The float operators (NetworkOps.cpp), each giving a problem or nothing
    std::string addConstant (const Node& node);
    std::string addReshapeLike (const Node& node);
    std::string addElementwise (const Node& node);
    std::string addActivation (const Node& node);
    std::string addMatMul (const Node& node);
    std::string addTranspose (const Node& node);
    std::string addConcat (const Node& node);
    std::string addReduce (const Node& node);
    std::string addGru (const Node& node);
    std::string addConv (const Node& node);
    std::string addEinsum (const Node& node);

    // The integers known at preparation (NetworkShapeOps.cpp)
    std::string dataInput (const Node& node, const Tensor*& ints, std::size_t& x);
    const Tensor* intInput (const Node& node, std::size_t i) const;
    std::string addInts (const std::string& name, const Shape& dims, std::vector<std::int64_t> values);
    void addIntsAsFloats (const std::string& name, const Tensor& ints);
    std::string concatInts (const Node& node);
    std::string addShapeOrCast (const Node& node);
    std::string addIndexed (const Node& node);
    std::string addConvTranspose (const Node& node);

    const Model& model;
    std::size_t totalElements = 0;
    std::shared_ptr<Prepared> net;
    std::map<std::string, std::size_t> ids;
    std::map<std::string, Tensor> intConstants;
};
} // namespace denoiser::onnx::detail
