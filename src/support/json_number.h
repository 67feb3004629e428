#pragma once
// The one float formatter of the program: shortest round-trip digits (std::to_chars) laid out
// as the settings file writes them: "0.0", "48.0", "12.5", "0.05", "1e16", "1.5e-7".
// 64-bit values use the plain form up to 16 integer digits and down to 1e-5; 32-bit values up
// to 13 digits and down to 1e-6. Callers handle non-finite values themselves.

#include <string>

namespace tavu {

std::string format_f64(double value);
std::string format_f32(float value);

}  // namespace tavu
