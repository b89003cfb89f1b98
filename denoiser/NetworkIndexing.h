#pragma once

// Where each element of a Slice, Pad or Gather result comes from, and how an
// Einsum's labels walk its operands: worked out once at preparation from
// shapes and constant indices, as ONNX defines the operators, so that running
// them is a plain copy through a table (or one loop over the labels). Plain
// functions without state; an error text when the arguments are not ones the
// operator accepts. Message thread.

#include <cstdint>
#include <string>
#include <vector>

namespace denoiser::onnx::indexing
{
using Shape = std::vector<std::int64_t>;

/** A result element that reads no input element (Pad's constant). */
constexpr std::size_t outside = static_cast<std::size_t> (-1);

/** Slice of `in` by starts, ends, axes (empty: all, in order) and steps
    (empty: all 1), clamped as ONNX clamps them. */
std::string slice (const Shape& in, const std::vector<std::int64_t>& starts, const std::vector<std::int64_t>& ends,
                   std::vector<std::int64_t> axes, std::vector<std::int64_t> steps, std::size_t limit, Shape& out,
                   std::vector<std::size_t>& map);

/** Pad of `in` by `pads` (the beginnings of every axis, then the ends; negative
    values crop) in mode "constant", "edge", "reflect" or "wrap". */
std::string pad (const Shape& in, const std::vector<std::int64_t>& pads, const std::string& mode, std::size_t limit,
                 Shape& out, std::vector<std::size_t>& map);

/** Gather of `in` along `axis` at `indices` (of shape `indicesShape`; negative
    indices count from the end). */
std::string gather (const Shape& in, std::int64_t axis, const Shape& indicesShape, const std::vector<std::int64_t>& indices,
                    std::size_t limit, Shape& out, std::vector<std::size_t>& map);

/** An Einsum as one walk over all its labels: label l runs over sizes[l];
    operand i moves by inputStrides[i][l] a step of label l, the result by
    outputStrides[l] (0 for a label summed over). */
struct EinsumPlan
{
    std::vector<std::size_t> sizes;
    std::vector<std::vector<std::size_t>> inputStrides;
    std::vector<std::size_t> outputStrides;
    Shape out;
};

/** The plan of an equation ("ij,jk->ik", implicit output, "..." broadcast
    dimensions and repeated labels for diagonals) over operands of the given
    shapes; `limit` bounds the product of all label sizes (the walk's length). */
std::string einsum (const std::string& equation, const std::vector<Shape>& inputs, std::size_t limit, EinsumPlan& plan);
} // namespace denoiser::onnx::indexing
