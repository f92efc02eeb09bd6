// The Remez exchange that designed the resampler's prototypes, for the test that holds
// them against it. Only additions, multiplications and divisions of doubles and the
// chip's own series for the sine, so every build computes the same taps.
#ifndef QUORBELL_CHIP_TESTS_EQUIRIPPLE_H
#define QUORBELL_CHIP_TESTS_EQUIRIPPLE_H

#include <array>

#include "rom_tables.h"

namespace equiripple {

inline double abs_of(double x) { return x < 0 ? -x : x; }
inline double cos_2pi(double f) { return opl::constant_math::sin_pi(2.0 * abs_of(f) + 0.5); }

// A linear-phase low-pass of 2 * half + 1 taps with equal ripples: gain 1 up to pass, 0
// from stop (cycles per sample), the stopband error weighted stop_weight times the
// passband's. The Remez exchange on a dense grid of cos(2 pi f).
template <int half>
std::array<double, 2 * half + 1> equiripple_lowpass(double pass, double stop, double stop_weight) {
    constexpr int extremals = half + 2;
    constexpr int grid_size = 8 * (half + 1);
    std::array<double, grid_size> x{}, desired{}, weight{};
    std::array<bool, grid_size> in_stopband{};
    const int pass_points = static_cast<int>(grid_size * pass / (pass + 0.5 - stop) + 0.5);
    const int stop_points = grid_size - pass_points;
    for (int k = 0; k < grid_size; ++k) {
        bool stopband = k >= pass_points;
        double f =
            stopband ? stop + (0.5 - stop) * (k - pass_points) / (stop_points - 1) : pass * k / (pass_points - 1);
        x[k] = cos_2pi(f);
        desired[k] = stopband ? 0.0 : 1.0;
        weight[k] = stopband ? stop_weight : 1.0;
        in_stopband[k] = stopband;
    }
    std::array<int, extremals> at{};
    for (int i = 0; i < extremals; ++i) at[i] = (grid_size - 1) * i / (extremals - 1);

    // The response through the first extremals - 1 points: barycentric Lagrange form.
    std::array<double, extremals> node_weight{}, node_value{};
    auto response = [&](double xv) {
        double numerator = 0, denominator = 0;
        for (int i = 0; i < extremals - 1; ++i) {
            double d = xv - x[at[i]];
            if (d == 0) return node_value[i];
            double t = node_weight[i] / d;
            numerator += t * node_value[i];
            denominator += t;
        }
        return numerator / denominator;
    };
    auto lagrange_weight = [&](int i, int nodes) {
        double product = 1;
        for (int j = 0; j < nodes; ++j)
            if (j != i) product *= 2 * (x[at[i]] - x[at[j]]);
        return 1 / product;
    };
    std::array<double, grid_size> error{};
    std::array<int, grid_size> found{};
    for (int iteration = 0; iteration < 60; ++iteration) {
        // The error that alternates with equal size on the extremals.
        double numerator = 0, denominator = 0;
        for (int i = 0; i < extremals; ++i) {
            double b = lagrange_weight(i, extremals);
            numerator += b * desired[at[i]];
            denominator += b * ((i & 1) ? -1.0 : 1.0) / weight[at[i]];
        }
        double delta = numerator / denominator;
        for (int i = 0; i < extremals - 1; ++i) {
            node_weight[i] = lagrange_weight(i, extremals - 1);
            node_value[i] = desired[at[i]] - ((i & 1) ? -1.0 : 1.0) * delta / weight[at[i]];
        }
        double largest = 0;
        for (int k = 0; k < grid_size; ++k) {
            error[k] = weight[k] * (desired[k] - response(x[k]));
            if (abs_of(error[k]) > largest) largest = abs_of(error[k]);
        }
        // The next extremals: band edges and local extrema at least delta in size, the
        // largest of each run of one sign, then the smaller end dropped while too many.
        int count = 0;
        for (int k = 0; k < grid_size; ++k) {
            double e = error[k];
            bool edge = k == 0 || k == grid_size - 1 || in_stopband[k - 1] != in_stopband[k] ||
                        in_stopband[k + 1] != in_stopband[k];
            if (!edge) {
                if (abs_of(e) < abs_of(delta) * (1 - 1e-9)) continue;
                if (e > 0 ? (e < error[k - 1] || e < error[k + 1]) : (e > error[k - 1] || e > error[k + 1])) continue;
            }
            if (count > 0 && (error[found[count - 1]] > 0) == (e > 0)) {
                if (abs_of(e) > abs_of(error[found[count - 1]])) found[count - 1] = k;
            } else {
                found[count++] = k;
            }
        }
        int first = 0;
        while (count - first > extremals) {
            if (abs_of(error[found[first]]) < abs_of(error[found[count - 1]]))
                ++first;
            else
                --count;
        }
        if (count - first < extremals) break;
        bool moved = false;
        for (int i = 0; i < extremals; ++i) {
            moved = moved || at[i] != found[first + i];
            at[i] = found[first + i];
        }
        if (!moved || largest - abs_of(delta) <= abs_of(delta) * 1e-6) break;
    }
    // Taps from the response at 2 pi k / length (frequency sampling of the result).
    constexpr int length = 2 * half + 1;
    std::array<double, half + 1> sampled{};
    for (int k = 0; k <= half; ++k) sampled[k] = response(cos_2pi(static_cast<double>(k) / length));
    std::array<double, length> taps{};
    for (int m = 0; m <= half; ++m) {
        double sum = sampled[0];
        for (int k = 1; k <= half; ++k) sum += 2 * sampled[k] * cos_2pi(static_cast<double>(k * m % length) / length);
        taps[half + m] = taps[half - m] = sum / length;
    }
    return taps;
}

}  // namespace equiripple

#endif
