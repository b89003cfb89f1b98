// The ONNX operators beyond our own export (ConvTranspose, Pad, Slice, Gather,
// Shape, Einsum, ConstantOfShape, Cast) against ONNX's own results: its node
// conformance cases and cases generated with random shapes and attributes
// whose results ONNX's reference functions worked out. The vectors and their
// models are written by tools/denoiser/make_onnx_operator_vectors.py.

#include "denoiser/Network.h"
#include <gtest/gtest.h>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace denoiser::onnx;

namespace
{
// The values are held as floats whatever type the model gives them, in one flat list next to their
// shape.
struct Value
{
    std::string name;
    std::vector<std::int64_t> shape;
    std::vector<float> values;
};

// refused marks a case the runtime has to turn down, either on reading the model or on preparing
// it.
struct Case
{
    std::string name, source;
    bool refused = false;
    std::vector<Value> inputs, outputs;
};

std::string folder() { return std::string (TOLVA_DENOISER_VECTORS) + "/"; }

// One record a line: a case line opens a case and the input and output lines after it belong to
// that case, so the file has to begin with one. A missing file gives an empty list, which the test
// catches by its count.
std::vector<Case> readCases()
{
    std::ifstream file (folder() + "onnx_operators.txt");
    std::vector<Case> cases;
    std::string line;

    while (std::getline (file, line))
    {
        std::istringstream words (line);
        std::string kind;
        words >> kind;

        if (kind == "case" || kind == "refused")
        {
            cases.emplace_back();
            cases.back().refused = kind == "refused";
            words >> cases.back().name >> cases.back().source;
        }
        else if (kind == "input" || kind == "output")
        {
            Value v;
            std::size_t rank = 0, count = 0;
            // Name, rank, extents, count, then the numbers: "input x 2 1 3 3 0.5 1 2" is a (1, 3)
            // tensor of three values. A scalar has rank 0 and no extents.
            words >> v.name >> rank;
            v.shape.resize (rank);

            for (auto& d : v.shape)
                words >> d;

            words >> count;
            std::string number;

            // strtof also reads inf and nan, which extracting a float from the stream would not.
            for (std::size_t i = 0; i < count && words >> number; ++i)
                v.values.push_back (std::strtof (number.c_str(), nullptr));

            // Refused cases may leave their numbers out, since they are not run.
            EXPECT_TRUE (v.values.size() == count || cases.back().refused) << line.substr (0, 80);
            (kind == "input" ? cases.back().inputs : cases.back().outputs).push_back (std::move (v));
        }
    }

    return cases;
}

denoiser::Expected<Model> readModel (const std::string& name)
{
    std::ifstream file (folder() + "onnx_operators/" + name + ".onnx", std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration. A file that
    // cannot be opened leaves no bytes, and parsing then reports the error.
    const std::vector<std::uint8_t> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    return Model::parse (bytes.data(), bytes.size());
}
} // namespace

TEST (OnnxOperators, EveryCaseGivesOnnxsResult)
{
    const auto cases = readCases();
    ASSERT_GT (cases.size(), 70u) << "the vectors are missing";
    std::map<std::string, int> passedByOperator;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name + " (" + c.source + ")");
        const auto read = readModel (c.name);

        if (c.refused && ! read.ok())
            continue; // refused as it is read: a tensor type the runtime does not hold

        ASSERT_TRUE (read.ok()) << read.error().message;
        const auto& model = read.value();
        std::vector<InputDeclaration> declared;

        // The order of declaration is also the order in which run takes its pointers further down.
        for (const auto& in : c.inputs)
            declared.push_back ({ in.name, in.shape });

        std::vector<std::string> wanted;

        for (const auto& out : c.outputs)
            wanted.push_back (out.name);

        auto prepared = PreparedNetwork::prepare (model, declared, wanted);

        if (c.refused)
        {
            EXPECT_FALSE (prepared.ok()) << "a case the runtime cannot hold must be refused, not run";
            continue;
        }

        ASSERT_TRUE (prepared.ok()) << prepared.error().message;
        NetworkRun run (prepared.value());
        std::vector<const float*> pointers;

        // The pointers borrow from cases, which outlives the run.
        for (const auto& in : c.inputs)
            pointers.push_back (in.values.data());

        // The data() of an empty vector may be null, so a model without inputs gets a valid array
        // instead.
        const float none = 0.0f;
        const float* const noInputs[] = { &none };
        ASSERT_EQ (run.run (pointers.empty() ? noInputs : pointers.data()), nullptr);
        bool allEqual = true;

        for (std::size_t o = 0; o < c.outputs.size(); ++o)
        {
            const auto& expected = c.outputs[o];
            EXPECT_EQ (run.outputShape (o), expected.shape) << expected.name;

            // The values are skipped when the shapes differ, since indexing by the expected size
            // could run past the output.
            if (run.outputShape (o) != expected.shape)
            {
                allEqual = false;
                continue;
            }

            const float* got = run.output (o);

            for (std::size_t i = 0; i < expected.values.size(); ++i)
            {
                const float want = expected.values[i];
                // An absolute part for values near zero plus a relative one: at 100 the margin is
                // about 0.002. A NaN compares false and so fails.
                const bool near = std::abs (got[i] - want) <= 1e-5f + 2e-5f * std::abs (want);
                allEqual = allEqual && near;
                EXPECT_TRUE (near) << expected.name << "[" << i << "]: " << got[i] << ", ONNX gives " << want;

                if (! near)
                    break;
            }
        }

        // A case counts only if all its outputs matched, and it counts once for each node, so a
        // model with two Slice nodes adds two.
        if (allEqual)
            for (const auto& node : model.nodes)
                ++passedByOperator[node.opType];
    }

    // Guards against vectors that lose their coverage: an operator that never passed reads as 0
    // here and fails.
    for (const char* op : { "ConvTranspose", "Pad", "Slice", "Gather", "Shape", "Einsum", "ConstantOfShape", "Cast" })
        EXPECT_GE (passedByOperator[op], 3) << op << " is checked on too few cases";
}
