// The builder's walk over a model: the declared inputs, the nodes the outputs
// need (each handed to its operator's function), the outputs; the values' ids
// and the folding of steps whose inputs are all constant.

#include "NetworkBuilder.h"
#include <set>

namespace denoiser::onnx::detail
{
std::string describe (const Shape& s)
{
    std::string text = "(";

    for (std::size_t i = 0; i < s.size(); ++i)
        text += (i > 0 ? ", " : "") + std::to_string (s[i]);

    return text + ")";
}

bool broadcastStrides (const Shape& inputShape, const Shape& outShape, std::vector<std::size_t>& strides)
{
    const auto rank = outShape.size();
    strides.assign (rank, 0);
    std::size_t stride = 1;

    // Axes are matched from the last one backwards, and output axes the input lacks keep stride 0.
    // An input (3, 1) against an output (2, 3, 4) gives strides 0, 1, 0: only the middle axis
    // moves through the input. The input's rank must not exceed the output's, since outAxis counts
    // down from the output's last axis.
    for (std::size_t i = 0; i < inputShape.size(); ++i)
    {
        const auto inAxis = inputShape.size() - 1 - i;
        const auto outAxis = rank - 1 - i;
        const auto d = inputShape[inAxis];

        if (d != 1 && d != outShape[outAxis])
            return false;

        strides[outAxis] = d == 1 ? 0 : stride;
        stride *= static_cast<std::size_t> (d);
    }

    return true;
}

Expected<std::shared_ptr<const Prepared>> Builder::build (const std::vector<InputDeclaration>& inputs,
                                                          const std::vector<std::string>& outputs)
{
    net = std::make_shared<Prepared>();

    // Initializers go in first, so a declared input that shares a float initializer's name
    // replaces it in ids, and nodes then read the bound input instead of the constant.
    for (const auto& [name, tensor] : model.initializers)
        addTensor (name, tensor);

    for (const auto& declared : inputs)
    {
        const ValueInfo* info = nullptr;

        for (const auto& graphInput : model.inputs)
            if (graphInput.name == declared.name)
                info = &graphInput;

        if (info == nullptr)
            return Error { "the network has no input named " + declared.name };

        Shape shape;

        // The time axis becomes a single frame here, so all shapes derived later are already
        // per-frame shapes.
        for (auto d : declared.shape)
            shape.push_back (d == timeAxis ? 1 : d);

        if (info->hasShape)
        {
            if (info->dims.size() != shape.size())
                return Error { "input " + declared.name + " is declared " + describe (shape) + " but the network has rank "
                               + std::to_string (info->dims.size()) };

            // Only a fixed dimension can contradict the declaration; a symbolic or negative one
            // accepts whatever was declared. A time axis fixed at 1 in the model therefore passes,
            // and one fixed at 100 is refused.
            for (std::size_t i = 0; i < shape.size(); ++i)
                if (info->dims[i].symbol.empty() && info->dims[i].value >= 0 && info->dims[i].value != shape[i])
                    return Error { "input " + declared.name + " is declared " + describe (shape) + ", which contradicts the network" };
        }

        const auto size = countOf (shape);

        if (size == none || size == 0)
            return Error { "input " + declared.name + " has an unusable shape" };

        Prepared::Value v { shape, size, Prepared::Kind::input, net->inputValues.size() };
        ids[declared.name] = net->values.size();
        net->inputValues.push_back (net->values.size());
        net->values.push_back (v);
    }

    // A graph input may stay undeclared when an initializer of the same name already supplies its
    // value.
    for (const auto& graphInput : model.inputs)
        if (ids.count (graphInput.name) == 0 && intConstants.count (graphInput.name) == 0)
            return Error { "the network's input " + graphInput.name + " is not declared" };

    // Only what the named outputs need.
    std::set<std::string> needed (outputs.begin(), outputs.end());

    // ONNX lists nodes in topological order, so walking backwards meets every consumer before its
    // producers and one pass finds all that is needed. Empty input names stand for omitted
    // optional inputs and are skipped.
    for (auto node = model.nodes.rbegin(); node != model.nodes.rend(); ++node)
    {
        bool isNeeded = false;

        for (const auto& o : node->outputs)
            isNeeded = isNeeded || needed.count (o) > 0;

        if (isNeeded)
            for (const auto& i : node->inputs)
                if (! i.empty())
                    needed.insert (i);
    }

    // Forward order matters here: each node looks up its inputs in ids or intConstants, which the
    // nodes before it have filled. Nodes that are not needed are passed over before their operator
    // is looked at, so an unsupported operator in an unused branch does not stop preparation.
    for (const auto& node : model.nodes)
    {
        bool isNeeded = false;

        for (const auto& o : node.outputs)
            isNeeded = isNeeded || needed.count (o) > 0;

        if (! isNeeded)
            continue;

        if (! node.domain.empty() && node.domain != "ai.onnx")
            return Error { "operator " + node.opType + " of domain " + node.domain + " is not supported" };

        auto problem = addNode (node);

        if (! problem.empty())
            return Error { "node " + (node.name.empty() ? node.opType : node.name) + ": " + problem };
    }

    for (const auto& name : outputs)
    {
        // Integers have no entry in ids, so a requested one is converted here, just before the
        // lookup that would otherwise fail.
        if (ids.count (name) == 0 && intConstants.count (name) > 0)
            addIntsAsFloats (name, intConstants[name]);

        const auto found = ids.find (name);

        if (found == ids.end())
            return Error { "the network has no output named " + name };

        net->outputValues.push_back (found->second);
    }

    return std::shared_ptr<const Prepared> (net);
}

void Builder::addTensor (const std::string& name, const Tensor& t)
{
    // Integer tensors stay out of the run-time values; they serve only to work out shapes, indices
    // and pads while building.
    if (t.dataType == int64Type)
    {
        intConstants[name] = t;
        return;
    }

    ids[name] = net->values.size();
    net->values.push_back ({ t.dims, t.floats.size(), Prepared::Kind::constant, net->constants.size() });
    net->constants.push_back (t.floats);
}

std::size_t Builder::input (const Node& node, std::size_t i, std::string& problem)
{
    // none is returned both for an omitted optional input and for a failure, and only a failure
    // sets the problem text, so callers have to look at both. A name known only as an integer
    // counts as a failure.
    if (i >= node.inputs.size() || node.inputs[i].empty())
        return none;

    const auto found = ids.find (node.inputs[i]);

    if (found == ids.end())
    {
        problem = "input " + node.inputs[i] + " is not a float value computed before it";
        return none;
    }

    return found->second;
}

std::int64_t Builder::intAttribute (const Node& node, const char* name, std::int64_t fallback)
{
    auto* a = node.attribute (name);
    return a != nullptr ? a->i : fallback;
}

std::string Builder::normaliseAxis (std::int64_t& axis, std::size_t rank)
{
    // With rank 3, axis -1 becomes 2 and axis -4 becomes -1, which is refused. Rank 0 refuses
    // every axis.
    if (axis < 0)
        axis += static_cast<std::int64_t> (rank);

    if (axis < 0 || axis >= static_cast<std::int64_t> (rank))
        return "axis out of range";

    return {};
}

std::string Builder::addNode (const Node& node)
{
    const auto& op = node.opType;

    if (node.outputs.empty())
        return "a node without outputs";

    if (op == "Constant")
        return addConstant (node);

    if (op == "Reshape" || op == "Squeeze" || op == "Unsqueeze" || op == "Identity")
        return addReshapeLike (node);

    if (op == "Add" || op == "Sub" || op == "Mul" || op == "Div")
        return addElementwise (node);

    if (op == "Sigmoid" || op == "Tanh" || op == "Relu")
        return addActivation (node);

    if (op == "MatMul")
        return addMatMul (node);

    if (op == "Transpose")
        return addTranspose (node);

    // This test has to come before the plain Concat below, because integers have no value id for
    // the float version to find. The first input alone decides which one is used.
    if (op == "Concat" && intInput (node, 0) != nullptr)
        return concatInts (node);

    if (op == "Concat")
        return addConcat (node);

    if (op == "ReduceSum" || op == "ReduceMax")
        return addReduce (node);

    if (op == "GRU")
        return addGru (node);

    if (op == "Conv")
        return addConv (node);

    if (op == "Shape" || op == "ConstantOfShape" || op == "Cast")
        return addShapeOrCast (node);

    if (op == "Gather" || op == "Slice" || op == "Pad")
        return addIndexed (node);

    if (op == "Einsum")
        return addEinsum (node);

    if (op == "ConvTranspose")
        return addConvTranspose (node);

    return "operator " + op + " is not supported";
}

// Gives the step's outputs their values; a step of constants only (not a
// recurrent one) is computed here once and becomes a constant.
std::string Builder::finish (const Node& node, Prepared::Step& step, const std::vector<Shape>& outShapes)
{
    step.outShape = outShapes[0];
    // GRU and convolution carry state between frames, so they stay run-time steps even when all
    // their inputs are constant.
    bool allConstant = step.op != Prepared::Op::gru && step.op != Prepared::Op::conv;

    for (auto i : step.in)
        allConstant = allConstant && (i == none || isConstant (i));

    std::vector<std::vector<float>> folded;

    for (std::size_t o = 0; o < outShapes.size(); ++o)
    {
        const auto size = countOf (outShapes[o]);

        // totalElements never exceeds the network limit, because it grows only after this check,
        // so the subtraction cannot wrap around.
        if (size == none || outShapes[o].size() > maxRank || size > maxNetworkElements - totalElements)
            return "a result of shape " + describe (outShapes[o]) + " is too large";

        totalElements += size;

        if (o >= node.outputs.size() || node.outputs[o].empty())
        {
            // An unused output still takes its slot, so that later outputs keep the positions the
            // kernel expects.
            step.out.push_back (none);
            continue;
        }

        // The index counts into a different store for each kind: the plan's constants for a folded
        // result, the run's buffers for one computed each frame.
        Prepared::Value v { outShapes[o], size, allConstant ? Prepared::Kind::constant : Prepared::Kind::computed,
                            allConstant ? net->constants.size() : net->numBuffers };

        if (allConstant)
            net->constants.emplace_back (size, 0.0f);
        else
            ++net->numBuffers;

        step.out.push_back (net->values.size());
        ids[node.outputs[o]] = net->values.size();
        net->values.push_back (v);
    }

    if (allConstant)
    {
        // The output constants already exist at full size, so the kernel writes straight into the
        // plan. A folded step is not added to steps and costs nothing at run time; nodes that read
        // its result see a constant and may be folded in turn.
        std::vector<const float*> in;
        std::vector<float*> out;

        for (auto i : step.in)
            in.push_back (i == none ? nullptr : net->constants[net->values[i].index].data());

        for (auto o : step.out)
            out.push_back (o == none ? nullptr : net->constants[net->values[o].index].data());

        // State and scratch can be null because the operators given a streaming state were
        // excluded above.
        execute (step, in.data(), out.data(), nullptr, nullptr);
        return {};
    }

    net->steps.push_back (step);
    return {};
}
} // namespace denoiser::onnx::detail
