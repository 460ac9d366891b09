// MD5's 64 steps over lanes, once for every vector lane form: the order of
// the message words, the rotations and the constants. A form's record
// (see lanes/frame.h) adds to add(u, v) and the rest these operations:
//
//   splat(t)        t in every lane
//   rotl<s>(v)      every lane rotated left by s
//   f, g, h, i      the round functions of (x, y, z), lane by lane
//
// Everything here is forced inline, so each form's file compiles the steps
// into one straight run with its own instructions.
#pragma once

#include <cstdint>

// w + m + t does not wait for x, the word that the step before wrote, so
// it comes first; then the round function's value, the rotation, and x.
template <typename form, int s>
[[gnu::always_inline]] inline void md5_lane_step(typename form::vec& w, typename form::vec x,
                                                 typename form::vec f, typename form::vec m,
                                                 std::uint32_t t)
{
    const typename form::vec sum = form::add(form::add(w, m), form::splat(t));
    w = form::add(x, form::template rotl<s>(form::add(sum, f)));
}

// One block's steps on the chaining words of every lane, from the sixteen
// message words m[0..15]; the caller adds the words it started from.
template <typename form>
[[gnu::always_inline]] inline void md5_lane_rounds(typename form::vec& a, typename form::vec& b,
                                                   typename form::vec& c, typename form::vec& d,
                                                   const typename form::vec* m)
{
    md5_lane_step<form,  7>(a, b, form::f(b, c, d), m[ 0], 0xd76aa478);
    md5_lane_step<form, 12>(d, a, form::f(a, b, c), m[ 1], 0xe8c7b756);
    md5_lane_step<form, 17>(c, d, form::f(d, a, b), m[ 2], 0x242070db);
    md5_lane_step<form, 22>(b, c, form::f(c, d, a), m[ 3], 0xc1bdceee);
    md5_lane_step<form,  7>(a, b, form::f(b, c, d), m[ 4], 0xf57c0faf);
    md5_lane_step<form, 12>(d, a, form::f(a, b, c), m[ 5], 0x4787c62a);
    md5_lane_step<form, 17>(c, d, form::f(d, a, b), m[ 6], 0xa8304613);
    md5_lane_step<form, 22>(b, c, form::f(c, d, a), m[ 7], 0xfd469501);
    md5_lane_step<form,  7>(a, b, form::f(b, c, d), m[ 8], 0x698098d8);
    md5_lane_step<form, 12>(d, a, form::f(a, b, c), m[ 9], 0x8b44f7af);
    md5_lane_step<form, 17>(c, d, form::f(d, a, b), m[10], 0xffff5bb1);
    md5_lane_step<form, 22>(b, c, form::f(c, d, a), m[11], 0x895cd7be);
    md5_lane_step<form,  7>(a, b, form::f(b, c, d), m[12], 0x6b901122);
    md5_lane_step<form, 12>(d, a, form::f(a, b, c), m[13], 0xfd987193);
    md5_lane_step<form, 17>(c, d, form::f(d, a, b), m[14], 0xa679438e);
    md5_lane_step<form, 22>(b, c, form::f(c, d, a), m[15], 0x49b40821);

    md5_lane_step<form,  5>(a, b, form::g(b, c, d), m[ 1], 0xf61e2562);
    md5_lane_step<form,  9>(d, a, form::g(a, b, c), m[ 6], 0xc040b340);
    md5_lane_step<form, 14>(c, d, form::g(d, a, b), m[11], 0x265e5a51);
    md5_lane_step<form, 20>(b, c, form::g(c, d, a), m[ 0], 0xe9b6c7aa);
    md5_lane_step<form,  5>(a, b, form::g(b, c, d), m[ 5], 0xd62f105d);
    md5_lane_step<form,  9>(d, a, form::g(a, b, c), m[10], 0x02441453);
    md5_lane_step<form, 14>(c, d, form::g(d, a, b), m[15], 0xd8a1e681);
    md5_lane_step<form, 20>(b, c, form::g(c, d, a), m[ 4], 0xe7d3fbc8);
    md5_lane_step<form,  5>(a, b, form::g(b, c, d), m[ 9], 0x21e1cde6);
    md5_lane_step<form,  9>(d, a, form::g(a, b, c), m[14], 0xc33707d6);
    md5_lane_step<form, 14>(c, d, form::g(d, a, b), m[ 3], 0xf4d50d87);
    md5_lane_step<form, 20>(b, c, form::g(c, d, a), m[ 8], 0x455a14ed);
    md5_lane_step<form,  5>(a, b, form::g(b, c, d), m[13], 0xa9e3e905);
    md5_lane_step<form,  9>(d, a, form::g(a, b, c), m[ 2], 0xfcefa3f8);
    md5_lane_step<form, 14>(c, d, form::g(d, a, b), m[ 7], 0x676f02d9);
    md5_lane_step<form, 20>(b, c, form::g(c, d, a), m[12], 0x8d2a4c8a);

    md5_lane_step<form,  4>(a, b, form::h(b, c, d), m[ 5], 0xfffa3942);
    md5_lane_step<form, 11>(d, a, form::h(a, b, c), m[ 8], 0x8771f681);
    md5_lane_step<form, 16>(c, d, form::h(d, a, b), m[11], 0x6d9d6122);
    md5_lane_step<form, 23>(b, c, form::h(c, d, a), m[14], 0xfde5380c);
    md5_lane_step<form,  4>(a, b, form::h(b, c, d), m[ 1], 0xa4beea44);
    md5_lane_step<form, 11>(d, a, form::h(a, b, c), m[ 4], 0x4bdecfa9);
    md5_lane_step<form, 16>(c, d, form::h(d, a, b), m[ 7], 0xf6bb4b60);
    md5_lane_step<form, 23>(b, c, form::h(c, d, a), m[10], 0xbebfbc70);
    md5_lane_step<form,  4>(a, b, form::h(b, c, d), m[13], 0x289b7ec6);
    md5_lane_step<form, 11>(d, a, form::h(a, b, c), m[ 0], 0xeaa127fa);
    md5_lane_step<form, 16>(c, d, form::h(d, a, b), m[ 3], 0xd4ef3085);
    md5_lane_step<form, 23>(b, c, form::h(c, d, a), m[ 6], 0x04881d05);
    md5_lane_step<form,  4>(a, b, form::h(b, c, d), m[ 9], 0xd9d4d039);
    md5_lane_step<form, 11>(d, a, form::h(a, b, c), m[12], 0xe6db99e5);
    md5_lane_step<form, 16>(c, d, form::h(d, a, b), m[15], 0x1fa27cf8);
    md5_lane_step<form, 23>(b, c, form::h(c, d, a), m[ 2], 0xc4ac5665);

    md5_lane_step<form,  6>(a, b, form::i(b, c, d), m[ 0], 0xf4292244);
    md5_lane_step<form, 10>(d, a, form::i(a, b, c), m[ 7], 0x432aff97);
    md5_lane_step<form, 15>(c, d, form::i(d, a, b), m[14], 0xab9423a7);
    md5_lane_step<form, 21>(b, c, form::i(c, d, a), m[ 5], 0xfc93a039);
    md5_lane_step<form,  6>(a, b, form::i(b, c, d), m[12], 0x655b59c3);
    md5_lane_step<form, 10>(d, a, form::i(a, b, c), m[ 3], 0x8f0ccc92);
    md5_lane_step<form, 15>(c, d, form::i(d, a, b), m[10], 0xffeff47d);
    md5_lane_step<form, 21>(b, c, form::i(c, d, a), m[ 1], 0x85845dd1);
    md5_lane_step<form,  6>(a, b, form::i(b, c, d), m[ 8], 0x6fa87e4f);
    md5_lane_step<form, 10>(d, a, form::i(a, b, c), m[15], 0xfe2ce6e0);
    md5_lane_step<form, 15>(c, d, form::i(d, a, b), m[ 6], 0xa3014314);
    md5_lane_step<form, 21>(b, c, form::i(c, d, a), m[13], 0x4e0811a1);
    md5_lane_step<form,  6>(a, b, form::i(b, c, d), m[ 4], 0xf7537e82);
    md5_lane_step<form, 10>(d, a, form::i(a, b, c), m[11], 0xbd3af235);
    md5_lane_step<form, 15>(c, d, form::i(d, a, b), m[ 2], 0x2ad7d2bb);
    md5_lane_step<form, 21>(b, c, form::i(c, d, a), m[ 9], 0xeb86d391);
}

// The steps as the frame asks a form for them (see lanes/frame.h): over
// any record of the operations, one group of lanes or several.
struct md5_lane_steps {
    template <typename form>
    [[gnu::always_inline]] static void rounds(typename form::vec& a, typename form::vec& b, typename form::vec& c,
                                              typename form::vec& d, const typename form::vec* m)
    {
        md5_lane_rounds<form>(a, b, c, d, m);
    }
};
