// Low-pass FIR tables applied to the mono mix before it is decimated for pitch analysis.
// Generated into SarnplusLowpass.cpp by design_lowpass.py; all are symmetric (linear phase) with
// unity gain at DC.
#pragma once

namespace sarnplus {

extern const float lpf_coef_deci2[27];   // decimation 2 (fs < 30000)
extern const float lpf_coef_deci4[35];   // decimation 4 (30000 <= fs < 50000)
extern const float lpf_coef_deci8[43];   // decimation 8 (50000 <= fs < 98000)
extern const float lpf_coef_deci16[87];  // decimation 16 (fs >= 98000)

}  // namespace sarnplus
