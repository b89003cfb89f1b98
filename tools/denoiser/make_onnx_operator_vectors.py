#!/usr/bin/python3
"""Writes the test vectors of the denoiser's ONNX operators beyond our own export:
ConvTranspose, Pad, Slice, Gather, Shape, Einsum, ConstantOfShape and Cast.

Every expected result comes from ONNX itself, never from our runtime:

- ONNX's own node conformance cases (the models and the inputs and outputs its
  reference implementations wrote for them), from Debian's `libonnx-testdata`;
- cases generated here with random shapes, attributes and values, their
  results worked out by ONNX's reference functions as its case generators hold
  them (Debian's `python3-onnx` 1.12: `pad_impl`, `einsum_reference_implementation`)
  or, where that version has none, by the operator's definition in numpy as
  ONNX's cases state it (numpy slicing for Slice, `np.take` for Gather, `astype`
  for Cast, the sum that defines ConvTranspose).

(ONNX's general reference evaluator, `onnx.reference`, arrived in 1.13, which
only PyPI carries; this machine reaches Debian's packages, not PyPI, so the
reference functions of Debian's 1.12 stand in for it.)

The runtime knows integers only at preparation, so an integer input of a case
becomes an initializer of its model. The vectors are committed: the tests and
CI need neither Python nor ONNX.

    sudo apt-get install python3-onnx python3-numpy libonnx-testdata
    /usr/bin/python3 tools/denoiser/make_onnx_operator_vectors.py tests/denoiser/vectors
"""

import os
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper, TensorProto
from onnx.backend.test.case.node.einsum import einsum_reference_implementation
from onnx.backend.test.case.node.pad import pad_impl

CONFORMANCE = "/usr/share/libonnx-testdata/data/node"
CONFORMANCE_CASES = [
    "test_convtranspose", "test_convtranspose_1d", "test_convtranspose_autopad_same", "test_convtranspose_dilations",
    "test_convtranspose_kernel_shape", "test_convtranspose_output_shape", "test_convtranspose_pad",
    "test_convtranspose_pads", "test_convtranspose_with_kernel",
    "test_constant_pad", "test_edge_pad", "test_reflect_pad",
    "test_slice", "test_slice_default_axes", "test_slice_default_steps", "test_slice_end_out_of_bounds",
    "test_slice_neg", "test_slice_neg_steps", "test_slice_negative_axes", "test_slice_start_out_of_bounds",
    "test_gather_0", "test_gather_1", "test_gather_2d_indices", "test_gather_negative_indices",
    "test_shape", "test_shape_clip_end", "test_shape_clip_start", "test_shape_end_1", "test_shape_end_negative_1",
    "test_shape_example", "test_shape_start_1", "test_shape_start_1_end_2", "test_shape_start_1_end_negative_1",
    "test_shape_start_negative_1",
    "test_einsum_batch_diagonal", "test_einsum_batch_matmul", "test_einsum_inner_prod", "test_einsum_sum",
    "test_einsum_transpose",
    "test_constantofshape_float_ones",
]
# Conformance cases the runtime must refuse: what it does not hold.
CONFORMANCE_REFUSED = {
    "test_convtranspose_3d": "three spatial axes",
    "test_cast_FLOAT_to_DOUBLE": "doubles",
    "test_cast_FLOAT_to_FLOAT16": "half floats",
    "test_constantofshape_int_shape_zero": "int32 tensors",
    "test_constantofshape_int_zeros": "int32 tensors",
}

rng = np.random.default_rng(20261228)


def floats(shape):
    return rng.uniform(-1.0, 1.0, size=shape).astype(np.float32)


def model_of(nodes, inputs, outputs, initializers, opset):
    graph = helper.make_graph(nodes, "case", inputs, outputs, initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)])
    model.ir_version = 8
    return model


def value_info(name, array):
    kind = TensorProto.FLOAT if array.dtype == np.float32 else TensorProto.INT64
    return helper.make_tensor_value_info(name, kind, list(array.shape))


class Writer:
    def __init__(self, folder):
        self.folder = folder
        self.models = os.path.join(folder, "onnx_operators")
        os.makedirs(self.models, exist_ok=True)
        self.lines = []
        self.names = set()

    def case(self, name, source, model, inputs, outputs):
        """inputs: (name, float32 array) fed at run time; outputs: (name, array) expected."""
        assert name not in self.names, name
        self.names.add(name)
        onnx.checker.check_model(model)
        onnx.save(model, os.path.join(self.models, name + ".onnx"))
        self.lines.append("case %s %s" % (name, source))
        for kind, items in (("input", inputs), ("output", outputs)):
            for value_name, array in items:
                array = np.asarray(array)
                values = " ".join("%.9g" % v for v in array.astype(np.float64).ravel())
                dims = " ".join(str(d) for d in array.shape)
                self.lines.append("%s %s %d %s%s%d %s" % (kind, value_name, array.ndim, dims, " " if dims else "",
                                                        array.size, values))
        self.lines.append("end")

    def refused(self, name, reason, model, inputs, outputs):
        """A case the runtime must refuse: its inputs' and outputs' shapes, no values."""
        self.names.add(name)
        onnx.save(model, os.path.join(self.models, name + ".onnx"))
        self.lines.append("refused %s %s" % (name, reason.replace(" ", "_")))
        for kind, items in (("input", inputs), ("output", outputs)):
            for value_name, array in items:
                dims = " ".join(str(d) for d in array.shape)
                self.lines.append("%s %s %d %s%s0" % (kind, value_name, array.ndim, dims, " " if dims else ""))
        self.lines.append("end")

    def save(self):
        with open(os.path.join(self.folder, "onnx_operators.txt"), "w") as f:
            f.write("# Written by tools/denoiser/make_onnx_operator_vectors.py; see there.\n")
            f.write("\n".join(self.lines) + "\n")


def conformance(writer):
    for name in CONFORMANCE_CASES + list(CONFORMANCE_REFUSED):
        folder = os.path.join(CONFORMANCE, name)
        model = onnx.load(os.path.join(folder, "model.onnx"))
        data = os.path.join(folder, "test_data_set_0")
        ins = [numpy_helper.to_array(onnx.load_tensor(os.path.join(data, "input_%d.pb" % i)))
               for i in range(len(model.graph.input))]
        outs = [numpy_helper.to_array(onnx.load_tensor(os.path.join(data, "output_%d.pb" % i)))
                for i in range(len(model.graph.output))]
        # Inputs that say how an operator works rather than what it works on
        # (Pad's constant value) are known at preparation too.
        settings = set()
        for node in model.graph.node:
            if node.op_type == "Pad":
                settings.update(node.input[1:])
        fed = []
        kept_inputs = []
        for info, array in zip(model.graph.input, ins):
            if array.dtype in (np.int64, np.int32) or info.name in settings:
                kind = np.float32 if array.dtype == np.float32 else np.int64
                model.graph.initializer.append(numpy_helper.from_array(array.astype(kind), info.name))
            else:
                kept_inputs.append(info)
                fed.append((info.name, array))
        del model.graph.input[:]
        model.graph.input.extend(kept_inputs)
        if name in CONFORMANCE_REFUSED:
            writer.refused(name, CONFORMANCE_REFUSED[name], model, fed,
                           [(o.name, a) for o, a in zip(model.graph.output, outs)])
        else:
            writer.case(name, "onnx-conformance", model, fed,
                        [(o.name, a) for o, a in zip(model.graph.output, outs)])


def generated_gather(writer):
    for k in range(6):
        rank = int(rng.integers(1, 5))
        shape = [int(d) for d in rng.integers(1, 6, size=rank)]
        axis = int(rng.integers(-rank, rank))
        index_shape = [int(d) for d in rng.integers(1, 4, size=int(rng.integers(0, 3)))]
        dim = shape[axis]
        indices = rng.integers(-dim, dim, size=index_shape).astype(np.int64)
        x = floats(shape)
        expected = np.take(x, indices, axis=axis)
        node = helper.make_node("Gather", ["x", "i"], ["y"], axis=axis)
        model = model_of([node], [value_info("x", x)], [value_info("y", expected)],
                         [numpy_helper.from_array(indices, "i")], 13)
        writer.case("gather_%d" % k, "generated", model, [("x", x)], [("y", expected)])


def generated_slice(writer):
    for k in range(8):
        rank = int(rng.integers(1, 5))
        shape = [int(d) for d in rng.integers(1, 7, size=rank)]
        axes = list(rng.permutation(rank)[: int(rng.integers(1, rank + 1))])
        starts, ends, steps, slices = [], [], [], [slice(None)] * rank
        for a in axes:
            d = shape[a]
            step = int(rng.choice([-3, -2, -1, 1, 2, 3]))
            start = int(rng.integers(-d - 2, d + 3))
            end = int(rng.choice([int(rng.integers(-d - 2, d + 3)), 2 ** 62, -(2 ** 62)]))
            starts.append(start)
            ends.append(end)
            steps.append(step)
            slices[a] = slice(start, end, step)
        x = floats(shape)
        expected = x[tuple(slices)]
        signed = [int(a) - rank if rng.integers(0, 2) else int(a) for a in axes]
        node = helper.make_node("Slice", ["x", "s", "e", "a", "t"], ["y"])
        inits = [numpy_helper.from_array(np.array(v, dtype=np.int64), n)
                 for v, n in ((starts, "s"), (ends, "e"), (signed, "a"), (steps, "t"))]
        model = model_of([node], [value_info("x", x)], [value_info("y", expected)], inits, 13)
        writer.case("slice_%d" % k, "generated", model, [("x", x)], [("y", expected)])


def generated_pad(writer):
    for k, mode in enumerate(["constant", "edge", "reflect", "constant", "edge", "reflect"]):
        rank = int(rng.integers(1, 4))
        shape = [int(d) for d in rng.integers(2, 6, size=rank)]
        # (pad_impl of ONNX 1.12 takes no negative pads.)
        pads = [int(p) for p in rng.integers(0, 3, size=2 * rank)]
        if mode == "reflect":
            pads = [min(p, shape[i % rank] - 1) for i, p in enumerate(pads)]
        x = floats(shape)
        value = float(np.float32(rng.uniform(-2, 2)))
        expected = pad_impl(x, np.array(pads), mode, value).astype(np.float32)
        if k < 3:
            node = helper.make_node("Pad", ["x", "p", "v"], ["y"], mode=mode)
            inits = [numpy_helper.from_array(np.array(pads, dtype=np.int64), "p"),
                     numpy_helper.from_array(np.array(value, dtype=np.float32), "v")]
            model = model_of([node], [value_info("x", x)], [value_info("y", expected)], inits, 13)
        else:  # the attribute form of opset 2
            node = helper.make_node("Pad", ["x"], ["y"], mode=mode, pads=pads, value=value)
            model = model_of([node], [value_info("x", x)], [value_info("y", expected)], [], 2)
        writer.case("pad_%s_%d" % (mode, k), "generated", model, [("x", x)], [("y", expected)])


def generated_einsum(writer):
    cases = [
        ("ij,jk->ik", [(3, 4), (4, 5)]),
        ("bij,bjk->bik", [(2, 3, 4), (2, 4, 2)]),
        ("ii->i", [(4, 4)]),
        ("ij->ji", [(3, 5)]),
        ("...ij,...jk->...ik", [(2, 1, 3, 4), (3, 4, 2)]),
        ("ij,ij->", [(3, 4), (3, 4)]),
        ("i,j", [(3,), (4,)]),
        ("bhid,bhjd->bhij", [(1, 2, 3, 4), (1, 2, 5, 4)]),
        ("ijk", [(2, 3, 4)]),
        ("ab,bc,cd->ad", [(2, 3), (3, 4), (4, 2)]),
    ]
    for k, (equation, shapes) in enumerate(cases):
        xs = [floats(s) for s in shapes]
        expected = np.asarray(einsum_reference_implementation(equation, tuple(xs))).astype(np.float32)
        names = ["x%d" % i for i in range(len(xs))]
        node = helper.make_node("Einsum", names, ["y"], equation=equation)
        model = model_of([node], [value_info(n, x) for n, x in zip(names, xs)], [value_info("y", expected)], [], 12)
        writer.case("einsum_%d" % k, "generated", model, list(zip(names, xs)), [("y", expected)])


def conv_transpose_reference(x, w, bias, strides, pads, dilations, output_padding, group):
    """ConvTranspose by its definition: each input element adds its kernel,
    scaled, at stride-spaced places of the full result, which the pads then crop."""
    n, c_in, h, wd = x.shape
    per_group_out = w.shape[1]
    kh, kw = w.shape[2], w.shape[3]
    full_h = strides[0] * (h - 1) + output_padding[0] + (kh - 1) * dilations[0] + 1
    full_w = strides[1] * (wd - 1) + output_padding[1] + (kw - 1) * dilations[1] + 1
    full = np.zeros((n, per_group_out * group, full_h, full_w), dtype=np.float64)
    per_group_in = c_in // group
    for b in range(n):
        for ci in range(c_in):
            g = ci // per_group_in
            for co in range(per_group_out):
                for i in range(h):
                    for j in range(wd):
                        for p in range(kh):
                            for q in range(kw):
                                full[b, g * per_group_out + co, i * strides[0] + p * dilations[0],
                                     j * strides[1] + q * dilations[1]] += x[b, ci, i, j] * w[ci, co, p, q]
    out = full[:, :, pads[0]: full_h - pads[2], pads[1]: full_w - pads[3]]
    if bias is not None:
        out = out + bias.reshape(1, -1, 1, 1)
    return out.astype(np.float32)


def generated_conv_transpose(writer):
    settings = [
        # spatial, group, strides, dilations, pads (begin..., end...), output padding, bias
        (1, 1, [2], [1], [0, 0], [1], True),
        (1, 2, [3], [2], [1, 2], [0], False),
        (2, 1, [1, 1], [1, 1], [0, 0, 0, 0], [0, 0], True),
        (2, 1, [2, 3], [1, 2], [1, 0, 0, 2], [1, 0], True),
        (2, 3, [2, 2], [1, 1], [1, 1, 1, 1], [0, 1], False),
        (2, 2, [1, 2], [2, 1], [0, 1, 1, 0], [0, 1], True),
    ]
    for k, (spatial, group, strides, dilations, pads, extra, with_bias) in enumerate(settings):
        c_in = group * int(rng.integers(1, 3))
        per_group_out = int(rng.integers(1, 3))
        size = [int(d) for d in rng.integers(2, 5, size=spatial)]
        kernel = [int(d) for d in rng.integers(1, 4, size=spatial)]
        x = floats([1 + k % 2, c_in] + size)
        w = floats([c_in, per_group_out] + kernel)
        bias = floats([per_group_out * group]) if with_bias else None
        if spatial == 1:
            expected = conv_transpose_reference(x[:, :, None, :], w[:, :, None, :], bias, [1] + strides,
                                                [0, pads[0], 0, pads[1]], [1] + dilations, [0] + extra, group)[:, :, 0, :]
        else:
            expected = conv_transpose_reference(x, w, bias, strides, pads, dilations, extra, group)
        inputs = ["x", "w"] + (["b"] if with_bias else [])
        node = helper.make_node("ConvTranspose", inputs, ["y"], group=group, strides=strides, dilations=dilations,
                                pads=pads, output_padding=extra)
        inits = [numpy_helper.from_array(w, "w")] + ([numpy_helper.from_array(bias, "b")] if with_bias else [])
        model = model_of([node], [value_info("x", x)], [value_info("y", expected)], inits, 11)
        writer.case("convtranspose_%d" % k, "generated", model, [("x", x)], [("y", expected)])


def generated_shapes_and_casts(writer):
    # What exporters write around a Reshape: Shape, Gather, Unsqueeze, Concat,
    # ConstantOfShape and Cast, all known at preparation.
    x = floats([2, 3, 4])
    nodes = [
        helper.make_node("Shape", ["x"], ["s"]),
        helper.make_node("Gather", ["s", "zero"], ["first"], axis=0),
        helper.make_node("Unsqueeze", ["first", "axes"], ["first1"]),
        helper.make_node("Concat", ["first1", "minus1"], ["shape"], axis=0),
        helper.make_node("Reshape", ["x", "shape"], ["flat"]),
        helper.make_node("Slice", ["s", "one", "three"], ["tail"]),
        helper.make_node("ConstantOfShape", ["tail"], ["ones"], value=numpy_helper.from_array(np.array([1.5], np.float32))),
        helper.make_node("Cast", ["s"], ["sf"], to=TensorProto.FLOAT),
        helper.make_node("Cast", ["half"], ["hi"], to=TensorProto.INT64),
        helper.make_node("Cast", ["hi"], ["hf"], to=TensorProto.FLOAT),
        helper.make_node("Cast", ["x"], ["xf"], to=TensorProto.FLOAT),
    ]
    half = np.array([2.7, -2.7, 0.49, -7.0], dtype=np.float32)
    inits = [numpy_helper.from_array(np.array(0, np.int64), "zero"), numpy_helper.from_array(np.array([0], np.int64), "axes"),
             numpy_helper.from_array(np.array([-1], np.int64), "minus1"), numpy_helper.from_array(np.array([1], np.int64), "one"),
             numpy_helper.from_array(np.array([3], np.int64), "three"), numpy_helper.from_array(half, "half")]
    expected = [("flat", x.reshape(2, -1)), ("ones", np.full((3, 4), 1.5, np.float32)),
                ("sf", np.array(x.shape).astype(np.float32)), ("hf", half.astype(np.int64).astype(np.float32)),
                ("xf", x.astype(np.float32))]
    model = model_of(nodes, [value_info("x", x)], [value_info(n, a) for n, a in expected], inits, 13)
    writer.case("shape_chain", "generated", model, [("x", x)], expected)

    shape = np.array([2, 1, 3], dtype=np.int64)
    node = helper.make_node("ConstantOfShape", ["s"], ["y"], value=numpy_helper.from_array(np.array([7], np.int64)))
    expected = np.full(shape, 7, dtype=np.int64)
    model = model_of([node], [], [value_info("y", expected)], [numpy_helper.from_array(shape, "s")], 13)
    writer.case("constantofshape_int_seven", "generated", model, [], [("y", expected.astype(np.float32))])


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "tests/denoiser/vectors"
    writer = Writer(folder)
    conformance(writer)
    generated_gather(writer)
    generated_slice(writer)
    generated_pad(writer)
    generated_einsum(writer)
    generated_conv_transpose(writer)
    generated_shapes_and_casts(writer)
    writer.save()
    print("%d cases written to %s" % (len(writer.names), folder))


if __name__ == "__main__":
    main()
