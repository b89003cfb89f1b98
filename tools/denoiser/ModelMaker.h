#pragma once

// Makes the engine's model archives: three small hand-built networks written as
// ONNX (IR 7, operator set 12), their config.ini, packed into a pax tar and
// gzip-compressed, as the engine reads them. Used at build time by
// make_denoiser_models (the stored default archive) and by the tests (archives
// of chosen behaviour, and damaged ones). The plug-in's own stored archive is
// the trained one in tools/denoiser/trained, not made here.
//
// The networks (C the channel axis, S the time axis; both left symbolic):
// - encoder: a spectral gate g = sigmoid(gateScale * feat_erb + gateOffset) per
//   ERB band, the level first smoothed over two frames by a causal convolution (feat_erb is each band's level against its running mean, in 40 dB
//   units); e0..e3, emb and c0 carry g, pooled to their widths or spread to the
//   first nb_df bins and repeated over conv_ch channels; lsnr comes from a GRU
//   over feat_erb (hidden state kept from frame to frame) through a linear read-out
//   plus lsnrOffset.
// - ERB decoder: m = the channel mean of e0, i.e. g.
// - multi-frame-filter decoder: coefs = the channel mean of c0 on the tap of the
//   target frame (k = dfTap = 2, real part), zero elsewhere.
// With gateScale 0 and a large gateOffset every gain is exactly 1, and with the
// GRU's weights at zero lsnr is exactly lsnrOffset: an identity model, whose
// output is the input delayed.

#include <cstdint>
#include <string>
#include <vector>

namespace denoiser::models
{

using Bytes = std::vector<std::uint8_t>;

struct ModelRecipe
{
    std::size_t nbErb = 32, nbDf = 96, convCh = 64, dfOrder = 5, gruHidden = 8;
    float gateScale = 0.0f, gateOffset = 30.0f;
    float gateSmoothing = 0.0f;         // the previous frame's share in the gate's level
    float lsnrOffset = 20.0f;
    float gruWeightScale = 0.0f;        // 0: lsnr is constant
    float lsnrReadout = 0.0f;
    bool extraDfOutput = false;         // a second, unused output "235" of the DF decoder
    std::size_t dfTap = 2;              // the filter tap that carries the gain (2: the target frame)
};

Bytes makeEncoder (const ModelRecipe& recipe);
Bytes makeErbDecoder (const ModelRecipe& recipe);
Bytes makeDfDecoder (const ModelRecipe& recipe);

/** config.ini with the keys the engine reads (and a few it does not). */
std::string makeConfig (const ModelRecipe& recipe, bool crlf);

struct TarMember
{
    std::string path;
    Bytes content;
};

/** A pax tar: each member behind a pax header carrying mtime, and path when the
    path does not fit the ustar name field (which then holds its first 100 bytes). */
Bytes makeTar (const std::vector<TarMember>& members);

/** One gzip member whose header names `name`. */
Bytes gzip (const Bytes& data, const std::string& name);

/** The members of an archive for a recipe, under `folder`. */
std::vector<TarMember> archiveMembers (const ModelRecipe& recipe, const std::string& folder, bool crlf,
                                       const std::string& version);

/** The stored default archive: "Mervotane3_onnx.tar", the identity model, nb_df 96. */
Bytes defaultArchive();

} // namespace denoiser::models
