#!/usr/bin/env python3
"""Golden values for tests/Scatter/golden_test.cpp.

An independent model of the scatter's layouts, written from the written
description of the generators and of the distribution (not from the C++):
the two xorshift generators and their seeding, the unit float from the top
23 bits, the Halton sequence, the cumulative pick, the barycentric mapping
of a triangle, the density table of a triangle (its sampler, jitter order,
cell mapping, merging, cdf, lookup and remap) and the bounding-box mapping.

Every float operation is rounded to single precision one at a time, in the
order the description writes it (left to right), so the results are the
bits a single-precision evaluation in that order gives. Standard library
only. Run:  python3 tests/Scatter/golden_values.py
and paste the printed constants into the test.
"""

import math
import struct

M32 = 0xFFFFFFFF
M64 = 0xFFFFFFFFFFFFFFFF


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def from_bits(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]


# Single-precision arithmetic: one rounding per operation. (Rounding a double
# result of +, -, *, / or sqrt of two floats to float gives the correctly
# rounded float result.)
def add(a, b): return f32(a + b)
def sub(a, b): return f32(a - b)
def mul(a, b): return f32(a * b)
def div(a, b): return f32(a / b)
def fsqrt(a): return f32(math.sqrt(a))


def c_float(x):
    """A C++ float literal that holds exactly x."""
    x = f32(x)
    if x == 0.0:
        return '-0.f' if math.copysign(1.0, x) < 0 else '0.f'
    h = float.hex(x)  # e.g. 0x1.34ea880000000p+0
    sign = ''
    if h[0] == '-':
        sign, h = '-', h[1:]
    mant, exp = h[2:].split('p')
    if '.' in mant:
        whole, frac = mant.split('.')
        frac = frac.rstrip('0')
        mant = whole + ('.' + frac if frac else '')
    return '%s0x%sp%sf' % (sign, mant, exp)


# ---------------------------------------------------------------------------
# Generators

def unit_float(r):
    """Top 23 bits of r as the mantissa of a number in [1, 2), minus 1."""
    return sub(from_bits((r >> 9) | 0x3F800000), 1.0)


class Xorshift128:
    def __init__(self, x, y, z, w):
        self.x, self.y, self.z, self.w = x, y, z, w

    def next(self):
        t = (self.x ^ (self.x << 11)) & M32
        self.x, self.y, self.z = self.y, self.z, self.w
        self.w = (self.w ^ (self.w >> 19) ^ t ^ (t >> 8)) & M32
        return self.w

    def next_unit(self):
        return unit_float(self.next())


def jenkins_mix_c(a, b, c):
    """lookup2's mix(a, b, c): nine steps, each subtracting the other two
    words from the updated word, then xoring in one of them shifted."""
    w = {'a': a, 'b': b, 'c': c}
    steps = [('a', 'c', '>', 13), ('b', 'a', '<', 8), ('c', 'b', '>', 13),
             ('a', 'c', '>', 12), ('b', 'a', '<', 16), ('c', 'b', '>', 5),
             ('a', 'c', '>', 3), ('b', 'a', '<', 10), ('c', 'b', '>', 15)]
    for target, src, direction, shift in steps:
        others = [k for k in 'abc' if k != target]
        # a -= b; a -= c (the other two in alphabetical order, cyclically as
        # in the published macro: a-b-c, b-c-a, c-a-b).
        order = {'a': ('b', 'c'), 'b': ('c', 'a'), 'c': ('a', 'b')}[target]
        assert set(order) == set(others)
        v = w[target]
        v = (v - w[order[0]]) & M32
        v = (v - w[order[1]]) & M32
        s = (w[src] >> shift) if direction == '>' else ((w[src] << shift) & M32)
        w[target] = v ^ s
    return w['c']


def seed_xorshift128(seed):
    seed &= M32
    x = jenkins_mix_c(seed >> 16, seed & 0xFFFF, 0x9E3779B9)
    y = jenkins_mix_c(seed >> 8, x, 0x12345678)
    z = jenkins_mix_c(seed, y, (seed + 0x561BD2) & M32)
    w = jenkins_mix_c(0x87654321, x, z)
    g = Xorshift128(x, y, z, w)
    for _ in range(20):
        g.next()
    return g


def xorshift64_shifts(s):
    s ^= s >> 12
    s ^= (s << 25) & M64
    s ^= s >> 27
    return s


class Xorshift64Star:
    def __init__(self, state):
        self.state = state

    def next(self):
        self.state = xorshift64_shifts(self.state)
        return (self.state * 0x4F6CDD1D) & M32  # the multiplier's low word

    def next_unit(self):
        return unit_float(self.next())


# The whitening words and TEA key are the implementer's own fixed choice
# (any fixed values give a valid generator); these are the ones the library
# fixed, which every stored layout depends on.
W1, W2 = 0x6A09E667, 0xBB67AE85
KEY = (0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C)


def seed_xorshift64star(v):
    v &= M32
    a = v ^ W1
    b = (v >> 16) ^ v ^ W2
    total = 0
    for _ in range(6):  # six TEA cycles
        total = (total + 0x9E3779B9) & M32
        a = (a + ((((b << 4) & M32) + KEY[0]) ^ (b + total) ^ ((b >> 5) + KEY[1]))) & M32
        b = (b + ((((a << 4) & M32) + KEY[2]) ^ (a + total) ^ ((a >> 5) + KEY[3]))) & M32
    s = (a << 32) | b
    for _ in range(4):
        s = xorshift64_shifts(s)
    return s


class Prng:
    def __init__(self, seed):
        self.g = seed_xorshift128(seed)

    def sample(self):
        return [self.g.next_unit() for _ in range(5)]


class Halton:
    BASES = (2, 3, 5, 7, 11)

    def __init__(self, seed, scramble):
        g = seed_xorshift128(seed)
        g.next(), g.next(), g.next()
        u = g.next_unit()
        start = int(u * 100000.0) + 1  # in double: u has 23 bits, the product is exact
        self.index = [start] * 5
        self.inv = [f32(1.0 / b) for b in self.BASES]
        self.scramble = scramble
        self.scramble_state = seed_xorshift64star(g.next())
        self.start = start

    def sample(self):
        out = []
        for k, base in enumerate(self.BASES):
            i = self.index[k]
            self.index[k] = i + 1
            r, f = 0.0, self.inv[k]
            while i != 0:
                d = i % base
                i = (i - d) // base
                r = add(r, mul(float(d), f))
                f = mul(f, self.inv[k])
            out.append(r)
        if self.scramble:
            g = Xorshift64Star(self.scramble_state)
            out[3] = g.next_unit()
            self.scramble_state = g.state
        return out


def self_check():
    # Marsaglia's published xor128 sequence from his example state.
    g = Xorshift128(123456789, 362436069, 521288629, 88675123)
    assert [g.next() for _ in range(4)] == [3701687786, 458299110, 2500872618, 3633119408]
    assert unit_float(0xFFFFFFFF) == 1.0 - 2.0 ** -23
    # A start index of 1 gives the inverse bases.
    h = Halton(0, False)
    h.index = [1] * 5
    assert [bits(v) for v in h.sample()] == [bits(f32(v)) for v in (0.5, 1 / 3, 0.2, 1 / 7, 1 / 11)]


# ---------------------------------------------------------------------------
# Geometry in single precision, left to right

def vadd(a, b): return tuple(add(x, y) for x, y in zip(a, b))
def vsub(a, b): return tuple(sub(x, y) for x, y in zip(a, b))
def vscale(a, s): return tuple(mul(x, s) for x in a)
def vmul(a, b): return tuple(mul(x, y) for x, y in zip(a, b))


def cross(a, b):
    return (sub(mul(a[1], b[2]), mul(a[2], b[1])),
            sub(mul(a[2], b[0]), mul(a[0], b[2])),
            sub(mul(a[0], b[1]), mul(a[1], b[0])))


def length(a):
    return fsqrt(add(add(mul(a[0], a[0]), mul(a[1], a[1])), mul(a[2], a[2])))


def normalise(a):
    n = length(a)
    return tuple(div(x, n) for x in a) if n > 0 else a


def pick(cumulative, target):
    """First record whose running sum is strictly greater than target."""
    lo, hi = 0, len(cumulative)
    while lo < hi:
        mid = (lo + hi) // 2
        if cumulative[mid] > target:
            hi = mid
        else:
            lo = mid + 1
    return lo


def running_sums(weights):
    out, total = [], 0.0
    for w in weights:
        total = add(w, total)
        out.append(total)
    return out


def barycentric(a, b):
    s = fsqrt(a)
    w1 = mul(s, b)
    w2 = sub(1.0, s)
    w0 = sub(sub(1.0, w1), w2)
    return w0, w1, w2


def surface_point(tri, a, b):
    p0, p1, p2 = tri
    w0, w1, w2 = barycentric(a, b)
    pos = vadd(vadd(p0, vscale(vsub(p1, p0), w1)), vscale(vsub(p2, p0), w2))
    return pos, (w0, w1, w2)


def tri_weight(tri, density):
    p0, p1, p2 = tri
    return mul(length(cross(vsub(p2, p0), vsub(p1, p0))), density)


def transform_point(rows, p):
    """rows: three (m0, m1, m2, t); ((m0 x + m1 y) + m2 z) + t."""
    return tuple(add(add(add(mul(r[0], p[0]), mul(r[1], p[1])), mul(r[2], p[2])), r[3]) for r in rows)


def per_instance_randoms(g):
    r = [g.next_unit() for _ in range(11)]
    return {'display': r[0], 'scale': (r[4], r[3], r[2]),
            'translate': (r[7], r[6], r[5]), 'rotate': (r[10], r[9], r[8])}


# ---------------------------------------------------------------------------
# Density table of a triangle

class DensityTable:
    def __init__(self, grid, n):
        grid = [row[:] for row in grid]
        self.rects = []
        mean_density = 0.0
        for i in range(n):
            j = 0
            while j < n:
                if grid[i][j] < -1.0:
                    j += 1
                    continue
                v = grid[i][j]
                je = j + 1
                while je < n and abs(sub(grid[i][je], v)) < f32(0.0001):
                    je += 1
                total, ie = 0.0, i
                while True:
                    for c in range(j, je):
                        total = add(total, grid[ie][c])
                        grid[ie][c] = sub(grid[ie][c], 1000000.0)
                    ie += 1
                    if ie >= n or any(not (abs(sub(grid[ie][c], v)) < f32(0.0001)) for c in range(j, je)):
                        break
                mean = div(total, float((je - j) * (ie - i)))
                if mean != 0.0:
                    u0, v0 = div(i, n), div(j, n)
                    du = sub(div(ie, n), div(i, n))
                    dv = sub(div(je, n), div(j, n))
                    self.rects.append((u0, v0, du, dv, mean))
                    mean_density = add(mean_density, mul(mul(du, dv), mean))
                j = je
        self.mean = mean_density
        if not self.rects:
            self.rects.append((0.0, 0.0, 1.0, 1.0, 1.0))
            self.mean = 0.0
        self.cdf, c = [], 0.0
        for r in self.rects:
            c = add(c, mul(mul(r[2], r[3]), r[4]))
            self.cdf.append(c)
        count = len(self.rects)
        entries = 4 * count + 1
        self.lookup_scale = div(float(entries - 1), self.cdf[-1])
        self.lookup, m = [], 0
        for k in range(entries):
            at = div(float(k), self.lookup_scale)
            while m < count and not (at <= self.cdf[m]):
                m += 1
            self.lookup.append(m)
        self.lookup[-1] = count

    def remap(self, a, b):
        total = self.cdf[-1]
        entries = len(self.lookup)
        target = mul(a, total)
        k = min(int(mul(target, self.lookup_scale)), entries - 2)
        m = max(self.lookup[k] - 1, 0)
        end = self.lookup[k + 1]
        while m < end and not (self.cdf[m] > target):
            m += 1
        prev = 0.0 if m == 0 else self.cdf[m - 1]
        t = min(div(sub(target, prev), sub(self.cdf[m], prev)), f32(0.9999999))
        u0, v0, du, dv, _ = self.rects[m]
        return add(u0, mul(t, du)), add(v0, mul(b, dv)), m


# ---------------------------------------------------------------------------
# Scenes

def show_vec(v):
    return '{%s}' % ', '.join(c_float(x) for x in v)


def surface_layout():
    """Two triangles of one quad, z = 0.5 after a translation (10, -2, 0.5);
    relative density 1.5; two scattered objects of frequencies 1 and 3."""
    local = [(0., 0., 0.), (4., 0., 0.), (4., 2., 0.), (0., 3., 0.)]
    offset = (10., -2., 0.5)
    world = [vadd(p, offset) for p in local]
    tris = [(world[0], world[1], world[2]), (world[0], world[2], world[3])]
    weights = [tri_weight(t, 1.5) for t in tris]
    cumulative = running_sums(weights)
    freq_cum = running_sums([1.0, 3.0])
    print('// Surface layout: triangle weights', [c_float(w) for w in weights],
          'cumulative', [c_float(c) for c in cumulative])
    for rtype, seed in ((0, 7), (1, 5)):
        src = Prng(seed) if rtype == 0 else Halton(seed, True)
        per = seed_xorshift128(seed + 1337)
        print('// randomType %d, seed %d%s' % (rtype, seed, '' if rtype == 0 else ', Halton start %d' % src.start))
        for n in range(6):
            u = src.sample()
            target = mul(u[3], cumulative[-1])
            t = pick(cumulative, target)
            pos, w = surface_point(tris[t], u[1], u[2])
            obj = pick(freq_cum, mul(u[0], freq_cum[-1]))
            rnd = per_instance_randoms(per)
            # Margins: how far the picks are from their thresholds.
            margin = min(abs(target - c) for c in cumulative)
            fmargin = min(abs(mul(u[0], freq_cum[-1]) - c) for c in freq_cum)
            print('        {%d, %s, %s, %d, %s},  // u %s; margins %.3g %.3g' % (
                t, show_vec(pos), show_vec(w), obj, c_float(rnd['display']),
                ' '.join('%.6f' % x for x in u), margin, fmargin))


def density_layout():
    """A tiny triangle first, then a large one, so that the first table is
    the smallest grid (7 x 7, the 50-sample floor) and the sampler runs on
    into the second; the map is a step function of the position."""
    tris = [((0., 0., 0.), (0.5, 0., 0.), (0., 0.25, 0.)),      # weight 0.125
            ((0.5, 0., 0.), (20., 0., 0.), (0.5, 10., 0.))]     # weight 195
    weights = [tri_weight(t, 1.0) for t in tris]
    seed, count = 100, 4
    sampler_seed = (seed * 2 - 578) & M32
    sampler = Xorshift64Star(seed_xorshift64star(sampler_seed))

    def density(p):
        # Dense to the left of x = 0.25 and below y = 2, light elsewhere.
        if p[0] < 0.25:
            return 4.0
        return 2.0 if p[1] < 2.0 else 0.5

    total = 0.0
    for w in weights:
        total = add(total, w)
    budget = min(max(count * 20, 10000), 5000000)
    per_weight = div(float(budget), total)
    print('// Density: sampler seed value 0x%08X, state 0x%016X' % (sampler_seed, seed_xorshift64star(sampler_seed)))
    tables, evaluated = [], []
    for k, tri in enumerate(tris):
        samples = max(mul(per_weight, weights[k]), 50.0)
        n = int(fsqrt(samples))
        grid = []
        for i in range(n):
            row = []
            for j in range(n):
                ra = sampler.next_unit()
                rb = sampler.next_unit()
                a = div(add(float(i), rb), float(n))
                b = div(add(float(j), ra), float(n))
                pos, _ = surface_point(tri, a, b)
                evaluated.append((k, i, j, ra, rb, a, b, pos))
                row.append(density(pos))
            grid.append(row)
        table = DensityTable(grid, n)
        tables.append((n, table))
        print('// triangle %d: samples %s, n %d, rects %d, mean %s' % (
            k, c_float(samples), n, len(table.rects), c_float(table.mean)))
    print('// first evaluations (triangle, i, j, a, b, position):')
    first_of_second = next(idx for idx, e in enumerate(evaluated) if e[0] == 1)
    for e in evaluated[:3] + [evaluated[first_of_second]]:
        print('        {%d, %d, %d, %s, %s, %s},' % (e[0], e[1], e[2], c_float(e[5]), c_float(e[6]), show_vec(e[7])))
    print('// index of the first evaluation on triangle 1:', first_of_second)
    n0, t0 = tables[0]
    print('// triangle 0 rects (u0, v0, du, dv, density) and cdf:')
    for r, c in zip(t0.rects, t0.cdf):
        print('        {%s, %s},' % (', '.join(c_float(x) for x in r), c_float(c)))
    print('// triangle 0 lookup', t0.lookup, 'scale', c_float(t0.lookup_scale))
    print('// triangle 0 remaps (a, b) -> (a, b, rect):')
    for a in (f32(x) for x in (0.0, 0.125, 0.3, 0.55, 0.9, 1.0 - 2.0 ** -23)):
        ra, rb, m = t0.remap(a, 0.5)
        print('        {%s, %s, %s, %d},' % (c_float(a), c_float(ra), c_float(rb), m))
    n1, t1 = tables[1]
    print('// triangle 1: rects %d, first rects:' % len(t1.rects))
    for r in t1.rects[:3]:
        print('        {%s},' % ', '.join(c_float(x) for x in r))
    print('// triangle 1 cdf last', c_float(t1.cdf[-1]), 'lookup scale', c_float(t1.lookup_scale))
    new_weights = [mul(weights[k], tables[k][1].mean) for k in range(2)]
    cumulative = running_sums(new_weights)
    print('// weights after the map', [c_float(w) for w in new_weights], 'cumulative', [c_float(c) for c in cumulative])

    src = Prng(seed)
    for _ in range(count):
        u = src.sample()
        target = mul(u[3], cumulative[-1])
        t = pick(cumulative, target)
        a, b, m = tables[t][1].remap(u[1], u[2])
        pos, _ = surface_point(tris[t], a, b)
        print('        {%d, %d, %s, %s, %s},  // u %s' % (
            t, m, c_float(a), c_float(b), show_vec(pos), ' '.join('%.6f' % x for x in u)))


def box_layout():
    """A plain box and a rotated, unevenly scaled one; Halton, scrambled."""
    # Scale (2, 0.5, 3), then a rotation of 35 degrees about the axis
    # (1, 2, 2)/3, then a move to (10, 20, 30): the host's rows (images of
    # the axes) in float.
    ax = (1 / 3, 2 / 3, 2 / 3)
    ang = math.radians(35.0)
    c, s = math.cos(ang), math.sin(ang)

    def rot(v):  # Rodrigues
        kx = (ax[1] * v[2] - ax[2] * v[1], ax[2] * v[0] - ax[0] * v[2], ax[0] * v[1] - ax[1] * v[0])
        kd = ax[0] * v[0] + ax[1] * v[1] + ax[2] * v[2]
        return tuple(v[i] * c + kx[i] * s + ax[i] * kd * (1 - c) for i in range(3))

    scale = (2.0, 0.5, 3.0)
    host_rows = [tuple(f32(x) for x in rot(tuple(scale[k] if i == k else 0.0 for i in range(3)))) for k in range(3)]
    host_rows.append((10.0, 20.0, 30.0))
    # Object space to world: column k of the linear part is host row k.
    tm = [(host_rows[0][i], host_rows[1][i], host_rows[2][i], host_rows[3][i]) for i in range(3)]
    plain = [(1., 0., 0., 0.), (0., 1., 0., 0.), (0., 0., 1., 0.)]
    boxes = [((-1., -1., 0.), (3., 1., 2.), plain),           # the plain box first
             ((-1., -2., -0.5), (3., 1., 1.5), tm)]
    volumes = []
    for lo, hi, m in boxes:
        d = vsub(hi, lo)
        row_len = [length(r[:3]) for r in m]
        density = 1.0
        v = mul(mul(mul(mul(abs(mul(mul(d[0], d[1]), d[2])), density), row_len[0]), row_len[1]), row_len[2])
        volumes.append(v)
    cumulative = running_sums(volumes)
    # For comparison only: the world volume (|det| of the linear part).
    det = abs(host_rows[0][0] * (host_rows[1][1] * host_rows[2][2] - host_rows[1][2] * host_rows[2][1])
              - host_rows[0][1] * (host_rows[1][0] * host_rows[2][2] - host_rows[1][2] * host_rows[2][0])
              + host_rows[0][2] * (host_rows[1][0] * host_rows[2][1] - host_rows[1][1] * host_rows[2][0]))
    print('// Box layout: host rows')
    for r in host_rows:
        print('        Point3(%s),' % ', '.join(c_float(x) for x in r))
    print('// volume weights', [c_float(v) for v in volumes], [repr(v) for v in volumes],
          'cumulative', [c_float(c) for c in cumulative])
    print('// world volume of the rotated box would be', 24 * det, 'against the row-length formula', volumes[1])
    normal = normalise(tuple(r[2] for r in tm))
    print('// normal of the rotated box', show_vec(normal))
    freq_cum = running_sums([2.0, 1.0])
    seed = 5
    src = Halton(seed, True)
    print('// Halton start', src.start)
    for _ in range(8):
        u = src.sample()
        target = mul(u[1], cumulative[-1])
        k = pick(cumulative, target)
        lo, hi, m = boxes[k]
        local = vadd(lo, vmul(vsub(hi, lo), (u[2], u[3], u[4])))
        pos = transform_point(m, local)
        obj = pick(freq_cum, mul(u[0], freq_cum[-1]))
        margin = min(abs(target - c) for c in cumulative) / cumulative[-1]
        world_pick = 1 if u[1] * (16.0 + 24 * det) > 16.0 else 0
        print('        {%d, %s, %d},  // local %s; margin %.3g%s' % (
            k, show_vec(pos), obj, show_vec(local), margin,
            '' if world_pick == k else '; by world volume: box %d' % world_pick))


if __name__ == '__main__':
    self_check()
    surface_layout()
    density_layout()
    box_layout()
