// MD4's 48 steps over lanes, once for every vector lane form: the order of
// the message words, the rotations and the round constants. A form's
// record (see lanes/frame.h) adds to add(u, v) and the rest these
// operations:
//
//   splat(t)        t in every lane
//   rotl<s>(v)      every lane rotated left by s
//   f, g, h         the round functions of (x, y, z), lane by lane: y or z
//                   selected by x, the majority, the exclusive OR
//
// Everything here is forced inline, so each form's file compiles the steps
// into one straight run with its own instructions.
#pragma once

#include <cstdint>

constexpr std::uint32_t md4_round2_constant = 0x5a827999;
constexpr std::uint32_t md4_round3_constant = 0x6ed9eba1;

// A step of round 1: w + m + f, rotated.
template <typename form, int s>
[[gnu::always_inline]] inline void md4_lane_step(typename form::vec& w, typename form::vec f,
                                                 typename form::vec m)
{
    w = form::template rotl<s>(form::add(form::add(w, m), f));
}

// A step of rounds 2 and 3, with the round's constant k: the sum that does
// not wait for f, and so for x, the word that the step before wrote, comes
// first.
template <typename form, int s>
[[gnu::always_inline]] inline void md4_lane_step(typename form::vec& w, typename form::vec f,
                                                 typename form::vec m, std::uint32_t k)
{
    const typename form::vec sum = form::add(form::add(w, m), form::splat(k));
    w = form::template rotl<s>(form::add(sum, f));
}

// One block's steps on the chaining words of every lane, from the sixteen
// message words m[0..15]; the caller adds the words it started from.
template <typename form>
[[gnu::always_inline]] inline void md4_lane_rounds(typename form::vec& a, typename form::vec& b,
                                                   typename form::vec& c, typename form::vec& d,
                                                   const typename form::vec* m)
{
    md4_lane_step<form,  3>(a, form::f(b, c, d), m[ 0]);
    md4_lane_step<form,  7>(d, form::f(a, b, c), m[ 1]);
    md4_lane_step<form, 11>(c, form::f(d, a, b), m[ 2]);
    md4_lane_step<form, 19>(b, form::f(c, d, a), m[ 3]);
    md4_lane_step<form,  3>(a, form::f(b, c, d), m[ 4]);
    md4_lane_step<form,  7>(d, form::f(a, b, c), m[ 5]);
    md4_lane_step<form, 11>(c, form::f(d, a, b), m[ 6]);
    md4_lane_step<form, 19>(b, form::f(c, d, a), m[ 7]);
    md4_lane_step<form,  3>(a, form::f(b, c, d), m[ 8]);
    md4_lane_step<form,  7>(d, form::f(a, b, c), m[ 9]);
    md4_lane_step<form, 11>(c, form::f(d, a, b), m[10]);
    md4_lane_step<form, 19>(b, form::f(c, d, a), m[11]);
    md4_lane_step<form,  3>(a, form::f(b, c, d), m[12]);
    md4_lane_step<form,  7>(d, form::f(a, b, c), m[13]);
    md4_lane_step<form, 11>(c, form::f(d, a, b), m[14]);
    md4_lane_step<form, 19>(b, form::f(c, d, a), m[15]);

    md4_lane_step<form,  3>(a, form::g(b, c, d), m[ 0], md4_round2_constant);
    md4_lane_step<form,  5>(d, form::g(a, b, c), m[ 4], md4_round2_constant);
    md4_lane_step<form,  9>(c, form::g(d, a, b), m[ 8], md4_round2_constant);
    md4_lane_step<form, 13>(b, form::g(c, d, a), m[12], md4_round2_constant);
    md4_lane_step<form,  3>(a, form::g(b, c, d), m[ 1], md4_round2_constant);
    md4_lane_step<form,  5>(d, form::g(a, b, c), m[ 5], md4_round2_constant);
    md4_lane_step<form,  9>(c, form::g(d, a, b), m[ 9], md4_round2_constant);
    md4_lane_step<form, 13>(b, form::g(c, d, a), m[13], md4_round2_constant);
    md4_lane_step<form,  3>(a, form::g(b, c, d), m[ 2], md4_round2_constant);
    md4_lane_step<form,  5>(d, form::g(a, b, c), m[ 6], md4_round2_constant);
    md4_lane_step<form,  9>(c, form::g(d, a, b), m[10], md4_round2_constant);
    md4_lane_step<form, 13>(b, form::g(c, d, a), m[14], md4_round2_constant);
    md4_lane_step<form,  3>(a, form::g(b, c, d), m[ 3], md4_round2_constant);
    md4_lane_step<form,  5>(d, form::g(a, b, c), m[ 7], md4_round2_constant);
    md4_lane_step<form,  9>(c, form::g(d, a, b), m[11], md4_round2_constant);
    md4_lane_step<form, 13>(b, form::g(c, d, a), m[15], md4_round2_constant);

    md4_lane_step<form,  3>(a, form::h(b, c, d), m[ 0], md4_round3_constant);
    md4_lane_step<form,  9>(d, form::h(a, b, c), m[ 8], md4_round3_constant);
    md4_lane_step<form, 11>(c, form::h(d, a, b), m[ 4], md4_round3_constant);
    md4_lane_step<form, 15>(b, form::h(c, d, a), m[12], md4_round3_constant);
    md4_lane_step<form,  3>(a, form::h(b, c, d), m[ 2], md4_round3_constant);
    md4_lane_step<form,  9>(d, form::h(a, b, c), m[10], md4_round3_constant);
    md4_lane_step<form, 11>(c, form::h(d, a, b), m[ 6], md4_round3_constant);
    md4_lane_step<form, 15>(b, form::h(c, d, a), m[14], md4_round3_constant);
    md4_lane_step<form,  3>(a, form::h(b, c, d), m[ 1], md4_round3_constant);
    md4_lane_step<form,  9>(d, form::h(a, b, c), m[ 9], md4_round3_constant);
    md4_lane_step<form, 11>(c, form::h(d, a, b), m[ 5], md4_round3_constant);
    md4_lane_step<form, 15>(b, form::h(c, d, a), m[13], md4_round3_constant);
    md4_lane_step<form,  3>(a, form::h(b, c, d), m[ 3], md4_round3_constant);
    md4_lane_step<form,  9>(d, form::h(a, b, c), m[11], md4_round3_constant);
    md4_lane_step<form, 11>(c, form::h(d, a, b), m[ 7], md4_round3_constant);
    md4_lane_step<form, 15>(b, form::h(c, d, a), m[15], md4_round3_constant);
}

// The steps as the frame asks a form for them (see lanes/frame.h): over
// any record of the operations, one group of lanes or several.
struct md4_lane_steps {
    template <typename form>
    [[gnu::always_inline]] static void rounds(typename form::vec& a, typename form::vec& b, typename form::vec& c,
                                              typename form::vec& d, const typename form::vec* m)
    {
        md4_lane_rounds<form>(a, b, c, d, m);
    }
};
