#!/usr/bin/env python3
"""A separate, plain model of the wavelet video format: lifting transform, zero-tree coder and the
ZPR key-frame coding, written apart from the C++ code. It prints the golden key frames used by
ZprEncoderTest (frame length, FNV-1a hash of the frame and of the picture it decodes to), so a
change in either implementation shows up as a mismatch.

Run: python3 wavelet_model.py
"""
def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q
def S(t): return t + (t >> 1)
def fwd(x):
    x = list(x); n = len(x)
    for i in range(1, n-1, 2): x[i] -= (x[i-1] + x[i+1]) >> 1
    x[n-1] -= x[n-2]
    x[0] = S(x[0] + ((x[1] + 1) >> 1))
    for i in range(2, n-1, 2): x[i] = S(x[i] + ((x[i-1] + x[i+1] + 2) >> 2))
    for i in range(1, n-1, 2): x[i] = tdiv(2*x[i], 3)
    return x
def inv(x):
    x = list(x); n = len(x)
    for i in range(1, n-1, 2): x[i] += x[i] >> 1
    x[0] = tdiv(2*x[0], 3) - ((x[1] + 1) >> 1)
    for i in range(2, n-1, 2): x[i] = tdiv(2*x[i], 3) - ((x[i-1] + x[i+1] + 2) >> 2)
    for i in range(1, n-1, 2): x[i] += (x[i-1] + x[i+1]) >> 1
    if n % 2 == 0: x[n-1] += x[n-2]
    return x

def P(n):
    p = 1
    while p < n: p *= 2
    return p

def layout(w, h):
    lv = []
    while w > 3 and h > 3:
        lv.append(((w+1)//2, w//2, (h+1)//2, h//2)); w = (w+1)//2; h = (h+1)//2
    return lv[::-1]

def forward2d(M, W, H):
    w, h = W, H
    while w > 3 and h > 3:
        for y in range(h):
            r = fwd(M[y][:w]); M[y][:w] = r[0::2] + r[1::2]
        for x in range(w):
            col = fwd([M[y][x] for y in range(h)]); col = col[0::2] + col[1::2]
            for y in range(h): M[y][x] = col[y]
        w = (w+1)//2; h = (h+1)//2

def inverse2d(M, W, H, w0, h0):
    L = layout(W, H)
    for k, (lw, hw, lh, hh) in enumerate(L):
        Wk, Hk = lw+hw, lh+hh
        last = (k == len(L)-1)
        A = min(Wk, w0+2) if last else Wk
        B = min(Hk, h0+2) if last else Hk
        cols = (list(range(A//2)) + list(range(lw, lw + A//2))) if last else range(Wk)
        for x in cols:
            t = [M[i//2][x] if i % 2 == 0 else M[lh + i//2][x] for i in range(B)]
            t = inv(t)
            for i in range(B): M[i][x] = t[i]
        rows = range(h0) if last else range(Hk)
        for y in rows:
            t = [M[y][i//2] if i % 2 == 0 else M[y][lw + i//2] for i in range(A)]
            t = inv(t)
            M[y][:A] = t

def flog2(v):
    return v.bit_length() - 1 if v > 0 else 0

class Enc:
    def __init__(self, budget):
        self.K = min(max(budget, 0), 100000) // 4
        self.k = 1; self.cur = 0; self.nb = 0; self.words = {}
    def put(self, b):
        if self.k >= self.K: raise StopIteration
        if self.nb == 32:
            self.words[4 + self.k] = self.cur; self.k += 1; self.cur = 0; self.nb = 0
        self.cur = ((self.cur << 1) | int(b)) & 0xFFFFFFFF; self.nb += 1

def start_lists(W, H, Lt):
    """The root block in the LIP; the root block's sets outside its corner in the LIS."""
    sh = Lt - 1 if Lt > 0 else 0
    RR, RC = H >> sh, W >> sh
    LIP = [(r, c) for r in range(1, RR+1) for c in range(1, RC+1)]
    LIS = []
    if Lt >= 2:
        LIS = [(r, c, 'A') for r in range((H >> Lt)+1, RR+1) for c in range(1, (W >> Lt)+1)]
        LIS += [(r, c, 'A') for r in range(1, RR+1) for c in range((W >> Lt)+1, RC+1)]
    return LIP, LIS, []

def children(r, c):
    return [(2*r-1, 2*c-1), (2*r-1, 2*c), (2*r, 2*c-1), (2*r, 2*c)]

def tree_encode(M, W, H, budget):
    Lt = flog2(min(W, H)); E0 = flog2(max(W, H)) + 8
    C = lambda r, c: M[r-1][c-1]
    lev = lambda r, c: flog2(abs(C(r, c))) if abs(C(r, c)) > 1 else 0
    memo = {}
    def dmax(r, c):
        if (r, c) in memo: return memo[(r, c)]
        best = 0
        if 2*r <= H and 2*c <= W:
            for (a, b) in children(r, c): best = max(best, lev(a, b), dmax(a, b))
        memo[(r, c)] = best; return best
    def lmax(r, c): return max(dmax(a, b) for (a, b) in children(r, c))
    LIP, LIS, LSP = start_lists(W, H, Lt)
    e = Enc(budget)
    try:
        for n in range(E0, 0, -1):
            old = len(LSP)
            newlip = []
            for (r, c) in LIP:
                s = lev(r, c) >= n; e.put(s)
                if s: e.put(C(r, c) > 0); LSP.append((r, c))
                else: newlip.append((r, c))
            LIP = newlip
            i = 0
            while i < len(LIS):
                r, c, t = LIS[i]
                if t == 'A':
                    s = dmax(r, c) >= n; e.put(s)
                    if s:
                        for (a, b) in children(r, c):
                            s2 = lev(a, b) >= n; e.put(s2)
                            if s2: e.put(C(a, b) > 0); LSP.append((a, b))
                            else: LIP.append((a, b))
                        del LIS[i]
                        if 4*r <= H and 4*c <= W: LIS.append((r, c, 'B'))
                        continue
                else:
                    s = lmax(r, c) >= n; e.put(s)
                    if s:
                        del LIS[i]
                        for (a, b) in children(r, c): LIS.append((a, b, 'A'))
                        continue
                i += 1
            for (r, c) in LSP[:old]:
                e.put((abs(C(r, c)) >> n) & 1)
    except StopIteration:
        pass
    else:
        # Coded completely within the budget: the word being filled goes out padded with zeros,
        # and one zero word after it, so that the decoder reads every coded bit.
        if e.nb > 0 and e.k + 2 <= e.K:
            e.words[4 + e.k] = (e.cur << (32 - e.nb)) & 0xFFFFFFFF
            e.words[5 + e.k] = 0
            e.k += 2
    N = e.k + 4
    return [1, 0, 0, 0, 0] + [e.words[i] for i in range(5, N)]

def encode_plane(plane, w, h, budget):
    W, H = P(w), P(h)
    M = [[0]*W for _ in range(H)]
    for y in range(H):
        src = plane[min(y, h-1)]
        M[y] = src[:] + [src[-1]] * (W - w)
    forward2d(M, W, H)
    return tree_encode(M, W, H, min(budget, 20000) - 4)

def picture_planes(pic, w, h, colour):
    Y = [[(9798*pic[y][x][0] + 19235*pic[y][x][1] + 3735*pic[y][x][2]) >> 15 for x in range(w)] for y in range(h)]
    if not colour: return [Y]
    Cb = [[0]*(w//2) for _ in range(h//2)]; Cr = [[0]*(w//2) for _ in range(h//2)]
    for i in range(h//2):
        for j in range(w//2):
            a = [(pic[2*i][2*j][k] + pic[2*i][2*j+1][k] + pic[2*i+1][2*j][k] + pic[2*i+1][2*j+1][k]) >> 2 for k in range(3)]
            Cb[i][j] = ((16384*a[2] - 10857*a[1] - 5527*a[0]) >> 15) + 128
            Cr[i][j] = ((16384*a[0] - 13719*a[1] - 2665*a[2]) >> 15) + 128
    return [Y, Cb, Cr]

def encode_frame(pic, w, h, colour, yb, cb, header):
    planes = picture_planes(pic, w, h, colour)
    c = 3 if colour else 1
    streams = [encode_plane(planes[0], w, h, yb - c)]
    if colour:
        streams += [encode_plane(planes[1], w//2, h//2, cb), encode_plane(planes[2], w//2, h//2, cb)]
    words = [len(s) for s in streams] + [x for s in streams for x in s]
    return b''.join(x.to_bytes(4, 'big') for x in [header] + words)

class Dec:
    def __init__(self, s, N):
        self.s = s; self.M = min(N, 20000) - 4; self.j = 2; self.used = 0
        self.word = s[5] if self.M > 2 else 0
    def get(self):
        if self.j >= self.M: raise StopIteration
        if self.used == 32:
            self.word = self.s[4 + self.j]; self.j += 1; self.used = 0
        b = (self.word >> (31 - self.used)) & 1; self.used += 1
        return b

def tree_decode(s, N, W, H):
    Lt = flog2(min(W, H)); E0 = flog2(max(W, H)) + 8
    M = [[0]*W for _ in range(H)]
    LIP, LIS, LSP = start_lists(W, H, Lt)
    d = Dec(s, N)
    T = 1 << E0
    try:
        for _ in range(E0 + 1):
            G = T >> 1; u = T + G
            old = len(LSP)
            newlip = []
            for k, (r, c) in enumerate(LIP):
                if d.get():
                    M[r-1][c-1] = u if d.get() else -u; LSP.append((r, c))
                else: newlip.append((r, c))
            LIP = newlip
            i = 0
            while i < len(LIS):
                r, c, t = LIS[i]
                if d.get():
                    if t == 'A':
                        for (a, b) in children(r, c):
                            if d.get():
                                M[a-1][b-1] = u if d.get() else -u; LSP.append((a, b))
                            else: LIP.append((a, b))
                        del LIS[i]
                        if 4*r <= H and 4*c <= W: LIS.append((r, c, 'B'))
                    else:
                        del LIS[i]
                        for (a, b) in children(r, c): LIS.append((a, b, 'A'))
                    continue
                i += 1
            for (r, c) in LSP[:old]:
                b = d.get(); v = M[r-1][c-1]
                M[r-1][c-1] = v + (G if (v > 0) == bool(b) else -G)
            T >>= 1
    except StopIteration:
        pass
    return M

def decode_plane(s, w, h):
    W, H = P(w), P(h)
    M = tree_decode(s, len(s), W, H)
    inverse2d(M, W, H, w, h)
    return [row[:w] for row in M[:h]]

def clamp(v): return max(0, min(255, v))

def decode_key_frame(data, w, h):
    colour = bool(data[0] & 0x40)
    words = [int.from_bytes(data[i:i+4], 'big') for i in range(4, len(data) - 3, 4)]
    c = 3 if colour else 1
    counts = words[:c]; pos = c; planes = []
    dims = [(w, h), (w//2, h//2), (w//2, h//2)]
    for k in range(c):
        planes.append(decode_plane(words[pos:pos+counts[k]], *dims[k])); pos += counts[k]
    out = bytearray()
    for y in range(h-1, -1, -1):
        for x in range(w):
            Y = clamp(planes[0][y][x])
            if not colour: out += bytes([Y, Y, Y]); continue
            a = clamp(planes[1][y//2][x//2]) - 128; b = clamp(planes[2][y//2][x//2]) - 128
            out += bytes([clamp(Y + ((22970*b) >> 14)), clamp(Y + ((-5638*a - 11700*b) >> 14)), clamp(Y + ((29032*a) >> 14))])
    return bytes(out)

def synthetic(w, h, frame=0):
    side = max(2, w // 5); left = (frame*3) % max(1, w - side); top = h // 4
    pic = []
    for y in range(h):
        row = []
        for x in range(w):
            px = [40 + 160*x//w, 30 + 180*y//h, 200 - 120*(x+y)//(w+h)]
            if left <= x < left + side and top <= y < top + side: px = [230, 220, 40]
            row.append(px)
        pic.append(row)
    return pic

def fnv(b):
    h = 0xcbf29ce484222325
    for x in b: h = ((h ^ x) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


if __name__ == '__main__':
    # (w, h, colour, frame rate, bit rate) -> ZPR first frame: key, budget 4m
    for (w, h, colour, fps, br) in [(16, 12, True, 10, 20000), (8, 6, False, 10, 20000), (24, 10, True, 5, 9600), (40, 30, True, 10, 64000), (40, 30, True, 10, 8000), (32, 16, True, 10, 30000)]:
        m = int(20 * br * 0.9 / (fps * 184)); o = 4 * m
        yb, cb = o * 10 // 12, o // 12
        header = 0x80000000 | (0x40000000 if colour else 0)
        frame = encode_frame(synthetic(w, h), w, h, colour, yb, cb, header)
        pic = decode_key_frame(frame, w, h)
        print(f"{{{w}, {h}, {str(colour).lower()}, {fps}, {br}, {len(frame)}, 0x{fnv(frame):016x}ull, 0x{fnv(pic):016x}ull}},")
