#!/usr/bin/env python3
"""Prints COUNT file names (default 20000), one a line, that all share one
value of the 32-bit FNV-1a hash over their upper-cased bytes: the names that
made an index keyed by that unseeded hash walk one chain for every lookup.

Each name is a chain of 15 pieces of 8 upper-case letters and digits. For
every piece two choices lead from the hash state before it to one state
after it (a collision of the 32-bit state, found by the birthday bound in
some 80,000 tries); any choice of one of each pair then ends in one final
state, and 15 pairs give 2^15 names. A fixed seed makes the same names on
every run.

With --ordinary, prints COUNT names of the same shape (15 pieces of 8
random letters and digits) that share nothing: the row's yardstick, so that
the two folders differ in their hash values alone.

Usage: colliding_names.py [--ordinary] [COUNT]"""
import random
import sys

FNV_OFFSET = 2166136261
FNV_PRIME = 16777619
ALPHABET = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
PIECE = 8
STAGES = 15


def fnv_step(state, piece):
    for byte in piece:
        state = ((state ^ byte) * FNV_PRIME) & 0xFFFFFFFF
    return state


def colliding_pair(state, rng):
    seen = {}
    while True:
        piece = bytes(rng.choice(ALPHABET) for _ in range(PIECE))
        after = fnv_step(state, piece)
        other = seen.get(after)
        if other is not None and other != piece:
            return other, piece, after
        seen[after] = piece


def main():
    args = sys.argv[1:]
    ordinary = bool(args) and args[0] == "--ordinary"
    if ordinary:
        args = args[1:]
    count = int(args[0]) if args else 20000
    if not 0 < count <= 1 << STAGES:
        sys.exit("colliding_names.py: COUNT must lie between 1 and %d" % (1 << STAGES))
    rng = random.Random(20000)
    out = sys.stdout.buffer
    if ordinary:
        for _ in range(count):
            out.write(bytes(rng.choice(ALPHABET) for _ in range(PIECE * STAGES)) + b"\n")
        return
    state = FNV_OFFSET
    pairs = []
    for _ in range(STAGES):
        first, second, state = colliding_pair(state, rng)
        pairs.append((first, second))
    for n in range(count):
        name = b"".join(pairs[s][(n >> s) & 1] for s in range(STAGES))
        out.write(name + b"\n")


if __name__ == "__main__":
    main()
