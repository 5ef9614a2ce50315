#!/usr/bin/env python3
"""Writes large VRML97 worlds for the parser benchmark (deterministic for a given --seed).

  mesh    one IndexedFaceSet of exactly --triangles triangles on a wavy grid, with per-vertex
          normals, colours and texture coordinates (Coordinate, Normal, Color, TextureCoordinate).
  nodes   --transforms Transforms under parent Transforms of --group children; each holds a Box,
          a small IndexedFaceSet or a USE of one of a few DEF'd Shapes; every 10th one is DEF'd.
  instances --count Transforms on a grid, the first holding a DEF'd Shape of one wavy mesh of
          --triangles triangles, every other one a USE of it (the default: 1,000 instances of
          5,000 triangles).
  boxes   --count unit Boxes, each in a Transform moved --spacing further back along -z than
          the one before (0: all in one place), for the renderer's hidden surfaces.

Numbers are written with 6 significant digits ('%.6g'), as exporters write them. Line 2 of the
file states what a reader must find, e.g. '# pel-bench kind=mesh triangles=1000000 vertices=...',
so the benchmark can check its answer before timing.

  gen_worlds.py mesh  --triangles 1000000 -o /tmp/pelbench/mesh-1m.wrl
  gen_worlds.py nodes --transforms 50000  -o /tmp/pelbench/nodes-50k.wrl.gz --gzip
"""
import argparse
import gzip
import math
import random
import sys


def fmt(v):
    s = '%.6g' % v
    return '0' if s == '-0' else s


def grid_size(triangles):
    """Columns and rows of a near-square grid with at least `triangles` triangles."""
    cells = (triangles + 1) // 2
    cols = max(1, int(math.sqrt(cells)))
    rows = (cells + cols - 1) // cols
    return cols, rows


def write_mesh(out, triangles, rng):
    cols, rows = grid_size(triangles)
    nverts = (cols + 1) * (rows + 1)
    out.write('#VRML V2.0 utf8\n')
    out.write('# pel-bench kind=mesh triangles=%d vertices=%d shapes=1\n' % (triangles, nverts))
    out.write('WorldInfo { title "pel-bench mesh" }\n')
    out.write('Viewpoint { position 0 0.5 3 description "front" }\n')
    out.write('Transform {\n  children [\n    Shape {\n')
    out.write('      appearance Appearance { material Material { diffuseColor 0.7 0.6 0.4 } }\n')
    out.write('      geometry IndexedFaceSet {\n        solid FALSE\n        creaseAngle 1.2\n')
    phase = rng.random() * 6.28
    heights = []
    for r in range(rows + 1):
        z = r / rows * 2 - 1
        for c in range(cols + 1):
            x = c / cols * 2 - 1
            heights.append((x, 0.25 * math.sin(3 * x + phase) * math.cos(2 * z), z))

    def block(header, items):
        out.write('        %s [\n' % header)
        chunk = []
        for item in items:
            chunk.append(item)
            if len(chunk) == 4096:
                out.write(',\n'.join(chunk) + ',\n')
                chunk = []
        if chunk:
            out.write(',\n'.join(chunk) + '\n')
        out.write('        ]\n')

    block('coord Coordinate { point', (' '.join(map(fmt, p)) for p in heights))
    out.write('        }\n')

    def normal(p):
        x, y, z = p
        nx, ny, nz = -0.75 * math.cos(3 * x + phase) * math.cos(2 * z), 1.0, \
            0.5 * math.sin(3 * x + phase) * math.sin(2 * z)
        n = math.sqrt(nx * nx + ny * ny + nz * nz)
        return (nx / n, ny / n, nz / n)

    block('normal Normal { vector', (' '.join(map(fmt, normal(p))) for p in heights))
    out.write('        }\n')
    block('color Color { color',
          (' '.join(fmt(rng.random()) for _ in range(3)) for _ in range(nverts)))
    out.write('        }\n')
    block('texCoord TextureCoordinate { point',
          ('%s %s' % (fmt(c / cols), fmt(r / rows)) for r in range(rows + 1) for c in range(cols + 1)))
    out.write('        }\n')

    def faces():
        made = 0
        for r in range(rows):
            for c in range(cols):
                a = r * (cols + 1) + c
                b, d, e = a + 1, a + cols + 1, a + cols + 2
                for tri in ((a, b, e), (a, e, d)):
                    if made == triangles:
                        return
                    made += 1
                    yield '%d, %d, %d, -1' % tri

    block('coordIndex', faces())
    out.write('      }\n    }\n  ]\n}\n')


BOX_TRIANGLES = 12


def write_nodes(out, transforms, group, rng):
    shared = 4
    # Triangles a reader finds walking the tree: each Box 12, each small face set 2 per quad.
    out.write('#VRML V2.0 utf8\n')
    kinds = [rng.randrange(3) for _ in range(transforms)]
    quads = 3
    tris = shared * 2 * quads  # the DEF'd Shapes where they are defined
    for i, k in enumerate(kinds):
        if k == 0:
            tris += BOX_TRIANGLES
        elif k == 1:
            tris += 2 * quads
        else:
            tris += 2 * quads  # a USE of a shared Shape counts once per use
    out.write('# pel-bench kind=nodes triangles=%d transforms=%d shapes=%d\n' %
              (tris, transforms, transforms))
    out.write('WorldInfo { title "pel-bench nodes" }\n')
    out.write('Group { children [\n')
    for s in range(shared):
        out.write('  DEF SharedShape%d Shape {\n' % s)
        out.write('    appearance Appearance { material Material { diffuseColor %s %s %s } }\n' %
                  (fmt(rng.random()), fmt(rng.random()), fmt(rng.random())))
        write_small_face_set(out, quads, rng, '    ')
        out.write('  }\n')
    out.write('] }\n')
    parents = (transforms + group - 1) // group
    n = 0
    for p in range(parents):
        out.write('DEF Parent%d Transform {\n  translation %s 0 %s\n  children [\n' %
                  (p, fmt(p % 100 * 3.0), fmt(p // 100 * 3.0)))
        for _ in range(min(group, transforms - n)):
            k = kinds[n]
            name = 'DEF T%d ' % n if n % 10 == 0 else ''
            out.write('    %sTransform {\n      translation %s %s %s\n      rotation 0 1 0 %s\n'
                      '      children [\n' % (name, fmt(rng.uniform(-1, 1)), fmt(rng.uniform(-1, 1)),
                                              fmt(rng.uniform(-1, 1)), fmt(rng.uniform(0, 3.14))))
            if k == 0:
                out.write('        Shape {\n          appearance Appearance { material Material '
                          '{ diffuseColor %s 0.5 0.5 } }\n          geometry Box { size %s %s %s }\n'
                          '        }\n' % (fmt(rng.random()), fmt(rng.uniform(0.1, 1)),
                                            fmt(rng.uniform(0.1, 1)), fmt(rng.uniform(0.1, 1))))
            elif k == 1:
                out.write('        Shape {\n')
                write_small_face_set(out, quads, rng, '          ')
                out.write('        }\n')
            else:
                out.write('        USE SharedShape%d\n' % rng.randrange(shared))
            out.write('      ]\n    }\n')
            n += 1
        out.write('  ]\n}\n')


def write_boxes(out, count, spacing):
    out.write('#VRML V2.0 utf8\n')
    out.write('# pel-bench kind=boxes triangles=%d shapes=%d\n' % (count * BOX_TRIANGLES, count))
    for i in range(count):
        out.write('Transform { translation 0 0 %s children Shape { appearance Appearance '
                  '{ material Material { diffuseColor 0.8 0.2 0.2 } } geometry Box { } } }\n'
                  % fmt(-spacing * i))


def write_instances(out, count, triangles, rng):
    cols, rows = grid_size(triangles)
    out.write('#VRML V2.0 utf8\n')
    out.write('# pel-bench kind=instances triangles=%d shapes=%d\n' % (count * triangles, count))
    phase = rng.random() * 6.28
    points = []
    for r in range(rows + 1):
        for c in range(cols + 1):
            x, z = c / cols, r / rows
            points.append('%s %s %s' % (fmt(x), '%.3g' % (0.1 * math.sin(6 * x + phase) * math.cos(4 * z)),
                                        fmt(z)))
    faces = []
    for r in range(rows):
        for c in range(cols):
            a = r * (cols + 1) + c
            for tri in ((a, a + 1, a + cols + 2), (a, a + cols + 2, a + cols + 1)):
                if len(faces) < triangles:
                    faces.append('%d %d %d -1' % tri)
    side = max(1, int(math.sqrt(count)))
    for i in range(count):
        out.write('Transform{translation %s 0 %s children ' % (fmt(i % side * 1.2), fmt(i // side * 1.2)))
        if i == 0:
            out.write('DEF Mesh Shape{appearance Appearance{material Material{diffuseColor 0.6 0.7 0.3}}\n'
                      'geometry IndexedFaceSet{coord Coordinate{point[\n')
            out.write(',\n'.join(points))
            out.write(']}\ncoordIndex[\n')
            out.write('\n'.join(faces))
            out.write(']}}}\n')
        else:
            out.write('USE Mesh}\n')


def write_small_face_set(out, quads, rng, pad):
    """A strip of `quads` quads split into 2 triangles each."""
    pts = []
    for i in range(quads + 1):
        pts.append('%s 0 %s' % (fmt(i * 0.2), fmt(rng.uniform(-0.05, 0.05))))
        pts.append('%s 0.2 %s' % (fmt(i * 0.2), fmt(rng.uniform(-0.05, 0.05))))
    idx = []
    for i in range(quads):
        a, b, c, d = 2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1
        idx.append('%d, %d, %d, -1, %d, %d, %d, -1' % (a, b, c, a, c, d))
    out.write('%sgeometry IndexedFaceSet {\n%s  coord Coordinate { point [ %s ] }\n'
              '%s  coordIndex [ %s ]\n%s}\n' % (pad, pad, ', '.join(pts), pad, ', '.join(idx), pad))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('kind', choices=['mesh', 'nodes', 'boxes', 'instances'])
    ap.add_argument('-o', '--output', required=True)
    ap.add_argument('--triangles', type=int, default=None,
                    help='mesh (default 1000000), instances: of the one mesh (default 5000)')
    ap.add_argument('--transforms', type=int, default=50000)
    ap.add_argument('--group', type=int, default=100, help='children per parent Transform')
    ap.add_argument('--count', type=int, default=None,
                    help='boxes (default 20000), instances (default 1000)')
    ap.add_argument('--spacing', type=float, default=0.0, help='boxes: distance between them')
    ap.add_argument('--gzip', action='store_true')
    ap.add_argument('--seed', type=int, default=7)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    opener = (lambda p: gzip.open(p, 'wt', compresslevel=6, newline='\n')) if a.gzip else \
        (lambda p: open(p, 'w', newline='\n', buffering=1 << 20))
    with opener(a.output) as out:
        if a.kind == 'mesh':
            write_mesh(out, a.triangles or 1000000, rng)
        elif a.kind == 'boxes':
            write_boxes(out, a.count or 20000, a.spacing)
        elif a.kind == 'instances':
            write_instances(out, a.count or 1000, a.triangles or 5000, rng)
        else:
            write_nodes(out, a.transforms, max(1, a.group), rng)
    print('wrote %s' % a.output, file=sys.stderr)


if __name__ == '__main__':
    main()
