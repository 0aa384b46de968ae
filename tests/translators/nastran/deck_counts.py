#!/usr/bin/env python3
"""Counts the model of a NASTRAN bulk-data deck straight from the card
formats, and the same quantities in the command file an importer wrote
from it, and compares the two.

    deck_counts.py DECK                   prints the counts of the deck
    deck_counts.py DECK GEO [DECK GEO]... compares; exit 1 and one line per
                                          mismatch, after the deck's name

The deck side knows the input formats only: small field (8 columns), large
field (16 columns, keyword marked with *), free field (commas), continuation
lines, $ comments, INCLUDE, the executive and case-control part before BEGIN
BULK and the end at ENDDATA. The command-file side reads the commands ND, EL,
MPROP, DND, FND and PEL and the comment lines under the header, in which the
importer names what it did not convert or left out; those are compared with
the deck too, so that nothing disappears without a word.
"""
import json
import os
import re
import sys

# Element connection cards (the id in data field 1) and rigid elements.
ELEMENT_CARDS = {
    'CBAR', 'CBEAM', 'CBEAM3', 'CBEND', 'CBUSH', 'CBUSH1D', 'CBUSH2D', 'CCONEAX', 'CDAMP1', 'CDAMP2',
    'CDAMP3', 'CDAMP4', 'CDAMP5', 'CELAS1', 'CELAS2', 'CELAS3', 'CELAS4', 'CFAST', 'CGAP', 'CHBDY',
    'CHBDYE', 'CHBDYG', 'CHBDYP', 'CHEXA', 'CMASS1', 'CMASS2', 'CMASS3', 'CMASS4', 'CONM1', 'CONM2',
    'CONROD', 'CPENTA', 'CPYRAM', 'CQUAD', 'CQUAD4', 'CQUAD8', 'CQUADR', 'CQUADX', 'CQUADX4', 'CQUADX8',
    'CROD', 'CSEAM', 'CSHEAR', 'CTETRA', 'CTRIA3', 'CTRIA6', 'CTRIAR', 'CTRIAX', 'CTRIAX6', 'CTRAX3',
    'CTRAX6', 'CTUBE', 'CVISC', 'CWELD', 'PLOTEL',
}
RIGID_CARDS = {'RBAR', 'RBAR1', 'RBE1', 'RBE2', 'RBE3', 'RROD', 'RSPLINE'}
MATERIAL_CARDS = {'MAT1', 'MAT2', 'MAT3', 'MAT4', 'MAT5', 'MAT8', 'MAT9', 'MAT10', 'MAT11', 'MATHP', 'MATHE'}
PROPERTY_CARDS = {
    'PBAR', 'PBARL', 'PBEAM', 'PBEAML', 'PBEND', 'PBUSH', 'PBUSH1D', 'PBUSHT', 'PCOMP', 'PCOMPG', 'PCONEAX',
    'PDAMP', 'PELAS', 'PELAST', 'PGAP', 'PHBDY', 'PLPLANE', 'PLSOLID', 'PMASS', 'PROD', 'PSHEAR', 'PSHELL',
    'PSOLID', 'PTUBE', 'PVISC', 'PWELD', 'PFAST',
}
# Element cards whose data field 2 names the property (blank: the element id).
PROPERTY_ELEMENTS = {
    'CBAR', 'CBEAM', 'CBEND', 'CBUSH', 'CBUSH1D', 'CDAMP1', 'CDAMP3', 'CELAS1', 'CELAS3', 'CGAP', 'CHEXA',
    'CMASS1', 'CMASS3', 'CPENTA', 'CPYRAM', 'CQUAD4', 'CQUAD8', 'CQUADR', 'CROD', 'CSHEAR', 'CTETRA',
    'CTRIA3', 'CTRIA6', 'CTRIAR', 'CTUBE', 'CVISC',
}
# Shell elements by the number of their corner grids (data fields 3 on).
SURFACE_CORNERS = {'CQUAD4': 4, 'CQUAD8': 4, 'CQUADR': 4, 'CSHEAR': 4, 'CTRIA3': 3, 'CTRIA6': 3, 'CTRIAR': 3}
NODAL_LOAD_CARDS = {'FORCE', 'FORCE1', 'FORCE2', 'MOMENT', 'MOMENT1', 'MOMENT2'}


# ---- Reading the deck -----------------------------------------------------------

def expand_tabs(line):
    out = ''
    for ch in line:
        if ch == '\t':
            out += ' ' * (8 - len(out) % 8)
        else:
            out += ch
    return out


def strip_comment(line):
    quoted = False
    for i, ch in enumerate(line):
        if ch == "'":
            quoted = not quoted
        elif ch == '$' and not quoted:
            return line[:i]
    return line


def include_name(line):
    rest = line.strip()[7:].strip()
    m = re.match(r"'([^']*)'", rest) or re.match(r'"([^"]*)"', rest)
    return m.group(1).strip() if m else rest.split()[0]


def physical_lines(path, depth=0):
    """Lines of a file with INCLUDE files put in their place: (text, file)."""
    if depth > 20:
        raise RuntimeError('INCLUDE nesting too deep at ' + path)
    with open(path, 'rb') as f:
        data = f.read().decode('latin-1')
    for raw in data.replace('\r\n', '\n').replace('\r', '\n').split('\n'):
        line = expand_tabs(raw).rstrip()
        body = strip_comment(line)
        if body.strip().upper().startswith('INCLUDE'):
            name = include_name(body if "'" in body else line)
            inc = os.path.join(os.path.dirname(path), name)
            if not os.path.exists(inc):
                folder = os.path.dirname(inc) or '.'
                low = os.path.basename(inc).lower()
                for cand in os.listdir(folder):
                    if cand.lower() == low:
                        inc = os.path.join(folder, cand)
            yield from physical_lines(inc, depth + 1)
            continue
        yield body, path


def line_fields(body):
    """(first field, data fields, block size) of one physical line."""
    if ',' in body:
        tokens = body.split(',')
        return tokens[0].strip(), [t.strip() for t in tokens[1:9]], 8
    first = body[0:8]
    if '*' in first:
        data = [body[8 + 16 * i:24 + 16 * i].strip() for i in range(4)]
        return first.strip(), data, 4
    data = [body[8 + 8 * i:16 + 8 * i].strip() for i in range(8)]
    return first.strip(), data, 8


def bulk_cards(path):
    """The bulk-data cards of a deck: (keyword, [data field 1, 2, ...])."""
    with open(path, 'rb') as f:
        text = f.read().decode('latin-1').upper()
    has_begin = any(strip_comment(expand_tabs(l)).strip().startswith('BEGIN')
                    for l in text.replace('\r', '\n').split('\n'))
    in_bulk = not has_begin
    cards = []
    for body, _ in physical_lines(path):
        if not body.strip():
            continue
        if not in_bulk:
            if body.strip().upper().startswith('BEGIN'):
                in_bulk = True
            continue
        first, data, block = line_fields(body)
        starts_card = bool(first) and first[0].isalpha()
        if starts_card:
            keyword = first.upper().rstrip('*').strip()
            if keyword == 'ENDDATA':
                break
            cards.append([keyword, data])
        elif cards:
            fields = cards[-1][1]
            while len(fields) % block:
                fields.append('')
            fields.extend(data)
    return cards


def to_int(text):
    text = text.strip()
    try:
        return int(text)
    except ValueError:
        return None


def to_real(text):
    text = text.strip().upper().replace('D', 'E')
    if not text:
        return 0.0
    m = re.match(r'^([+-]?(\d+\.?\d*|\.\d+))([+-]\d+)$', text)
    if m:
        text = m.group(1) + 'E' + m.group(3)
    try:
        return float(text)
    except ValueError:
        return None


def field(fields, k):
    return fields[k - 1] if 0 < k <= len(fields) else ''


def count_deck(path):
    cards = bulk_cards(path)
    grids, elements, materials, properties = {}, {}, {}, {}
    kinds = {}
    nodal_loads, pressures, constraints = set(), set(), {}
    rbe2_dependents = 0
    ploads = []
    corners = {}
    element_property = {}
    for keyword, f in cards:
        kinds[keyword] = kinds.get(keyword, 0) + 1
        ident = to_int(field(f, 1))
        if keyword == 'GRID':
            grids.setdefault(ident, 0)
            grids[ident] += 1
            ps = field(f, 7)
            if ps:
                constraints.setdefault(ident, set()).update(ps)
        elif keyword in ELEMENT_CARDS or keyword in RIGID_CARDS:
            elements.setdefault(ident, []).append(keyword)
            if keyword in PROPERTY_ELEMENTS:
                element_property[(ident, keyword)] = to_int(field(f, 2)) or ident
            if keyword in SURFACE_CORNERS:
                corners[ident] = {to_int(field(f, k)) for k in range(3, 3 + SURFACE_CORNERS[keyword])}
            if keyword == 'RBE2':
                deps = [to_int(x) for x in f[3:]]
                for d in deps:
                    if d is None or d == 0:
                        break
                    rbe2_dependents += 1
        elif keyword in MATERIAL_CARDS:
            materials.setdefault(keyword, set()).add(ident)
        elif keyword in PROPERTY_CARDS:
            properties.setdefault(keyword, set()).add(ident)
        elif keyword in NODAL_LOAD_CARDS:
            sid, grid = ident, to_int(field(f, 2))
            if keyword in ('FORCE', 'MOMENT'):
                scale = to_real(field(f, 4)) or 0.0
                vector = [to_real(field(f, k)) or 0.0 for k in (5, 6, 7)]
                if scale == 0.0 or not any(vector):
                    continue
            nodal_loads.add((sid, grid))
        elif keyword in ('SPC', 'SPCD'):
            for k in (2, 5):
                g, c = to_int(field(f, k)), field(f, k + 1)
                if g:
                    constraints.setdefault(g, set()).update(c)
        elif keyword == 'SPC1':
            c = field(f, 2)
            if field(f, 4).upper() == 'THRU':
                nodes = range(to_int(field(f, 3)), to_int(field(f, 5)) + 1)
            else:
                nodes = [to_int(x) for x in f[2:] if to_int(x)]
            for g in nodes:
                constraints.setdefault(g, set()).update(c)
        elif keyword == 'PLOAD':
            ploads.append((ident, {to_int(x) for x in f[2:6] if to_int(x)}))
        elif keyword in ('PLOAD2', 'PLOAD4'):
            sid = ident
            if keyword == 'PLOAD4':
                first = to_int(field(f, 2))
                if field(f, 7).upper() == 'THRU':
                    last = to_int(field(f, 8))
                    for e in range(first, last + 1):
                        pressures.add((sid, e))
                else:
                    pressures.add((sid, first))
            else:
                if field(f, 4).upper() == 'THRU':
                    ids = range(to_int(field(f, 3)), to_int(field(f, 5)) + 1)
                else:
                    ids = [to_int(x) for x in f[2:] if to_int(x)]
                for e in ids:
                    pressures.add((sid, e))
    return {
        'kinds': kinds,
        'grids': grids,
        'elements': {k: v for k, v in elements.items()},
        'materials': materials,
        'properties': properties,
        'nodal_loads': nodal_loads,
        'pressures': pressures,
        'constraints': {g: set(d for d in c if d in '123456') for g, c in constraints.items()},
        'rbe2_dependents': rbe2_dependents,
        'ploads': ploads,
        'corners': corners,
        'element_property': element_property,
    }


# ---- Reading the command file ------------------------------------------------------

def geo_commands(path):
    """Comment lines and commands (continued lines joined) of a command file."""
    with open(path, 'rb') as f:
        lines = f.read().decode('latin-1').split('\r\n')
    comments, commands, pending = [], [], ''
    for line in lines:
        if line.startswith('C***'):
            comments.append(line[4:].strip())
            continue
        if not line:
            continue
        if line.endswith('&'):
            pending += line[:-1]
            continue
        commands.append((pending + line).split(','))
        pending = ''
    return comments, commands


def count_geo(path):
    comments, commands = geo_commands(path)
    not_converted, notices = {}, {}
    for c in comments:
        m = re.match(r'(?:Cards|Packets) not converted: (.*)', c)
        if m:
            for item in m.group(1).split(','):
                if item.strip():
                    kw, n = item.split()
                    not_converted[kw] = not_converted.get(kw, 0) + int(n)
            continue
        if c.startswith('Output from') or c.startswith('Date'):
            continue
        m = re.match(r'^(.*): (\d+)( \(.*\))?$', c)
        notices[m.group(1) if m else c] = int(m.group(2)) if m else 1
    nodes, elements, materials = set(), {}, set()
    constraints, nodal_loads, pressures = {}, set(), set()
    lc = 0
    for t in commands:
        name = t[0]
        if name == 'ND':
            nodes.add(int(t[1]))
        elif name == 'EL':
            elements[int(t[1])] = t
        elif name == 'MPROP':
            materials.add(int(t[1]))
        elif name == 'DND':
            comps = [t[2]] + [x for x in t[6:] if x]
            for n in range(int(t[1]), int(t[4]) + 1):
                constraints.setdefault(n, set()).update(comps)
        elif name == 'ACTSET' and t[1] == 'LC':
            lc = int(t[2])
        elif name == 'FND':
            for n in range(int(t[1]), int(t[4]) + 1):
                nodal_loads.add((lc, n))
        elif name == 'PEL':
            for e in range(int(t[1]), int(t[4]) + 1):
                pressures.add((lc, e))
    return {'not_converted': not_converted, 'notices': notices, 'nodes': nodes, 'elements': elements,
            'materials': materials, 'constraints': constraints, 'nodal_loads': nodal_loads,
            'pressures': pressures}


# ---- Comparison --------------------------------------------------------------------

COMPONENT = {'1': 'UX', '2': 'UY', '3': 'UZ', '4': 'RX', '5': 'RY', '6': 'RZ'}


def notice(geo, start):
    return sum(n for text, n in geo['notices'].items() if text.startswith(start))


def compare(deck, geo):
    errors = []
    nc = geo['not_converted']
    # Every card kind named as not converted is in the deck that often.
    for kw, n in nc.items():
        if deck['kinds'].get(kw, 0) != n:
            errors.append(f'{kw}: {deck["kinds"].get(kw, 0)} cards in the deck, {n} named not converted')

    # Grids: every GRID is a node; further nodes are added above them.
    grid_ids = set(deck['grids'])
    top = max(grid_ids) if grid_ids else 0
    written = {n for n in geo['nodes'] if n <= top}
    if written != grid_ids:
        errors.append(f'grids: {len(grid_ids)} in the deck, {len(written)} written; '
                      f'missing {sorted(grid_ids - written)[:8]}, extra {sorted(written - grid_ids)[:8]}')
    repeated = sum(n - 1 for n in deck['grids'].values())
    if repeated != notice(geo, 'Repeated GRID ids'):
        errors.append(f'grids: {repeated} repeated ids, {notice(geo, "Repeated GRID ids")} named')

    # Elements: each converted element card is one element under its own id,
    # each dependent grid of an RBE2 one two-node element numbered above
    # them; the others are named.
    kinds_of = {e: [k for k in kws if k not in nc] for e, kws in deck['elements'].items()}
    converted = {e for e, kws in kinds_of.items() if any(k not in RIGID_CARDS for k in kws)}
    left_out = notice(geo, 'Elements naming undefined grids') + notice(geo, 'Elements with a blank grid')
    top = max(converted) if converted else 0
    written = {e for e in geo['elements'] if e <= top}
    if not written <= converted or len(converted) - len(written) != left_out:
        errors.append(f'elements: {len(converted)} converted cards, {len(written)} written, {left_out} named '
                      f'left out; not written {sorted(converted - written)[:8]}, unknown {sorted(written - converted)[:8]}')
    repeated = sum(max(len(kws) - 1, 0) for kws in kinds_of.values())
    if repeated != notice(geo, 'Repeated element ids'):
        errors.append(f'elements: {repeated} repeated ids, {notice(geo, "Repeated element ids")} named')
    rbe2 = 0 if 'RBE2' in nc else deck['rbe2_dependents']
    # (The elements numbered above the cards' ids are rigid two-node
    # elements, CR with two nodes, and lumped masses, PT with one.)
    generated = {e for e, t in geo['elements'].items() if e > top and t[2] == 'CR' and t[4] == '2'}
    stiff = sum(1 for e, kws in kinds_of.items() if kws and kws[0] in ('RBAR', 'RBE1') and e in geo['elements'])
    rigid_left_out = notice(geo, 'Rigid elements naming undefined grids')
    if rigid_left_out == 0 and len(generated) - stiff != rbe2:
        errors.append(f'rigid elements: {rbe2} RBE2 dependent grids, {len(generated) - stiff} two-node elements')

    # Materials: one per material id of the converted kinds.
    ids = set()
    for kw, s in deck['materials'].items():
        if kw not in nc:
            ids |= s
    if len(geo["materials"]) != len(ids):
        errors.append(f'materials: {len(ids)} in the deck, {len(geo["materials"])} written')

    # Properties: every kind is converted or named.
    for kw, s in deck['properties'].items():
        if kw in nc and nc[kw] != deck['kinds'][kw]:
            errors.append(f'properties {kw}: {deck["kinds"][kw]} cards, {nc[kw]} named')

    # Elements of a converted kind name a property of the deck; one of a
    # kind that is not converted, or none, is named.
    no_card = not_converted = 0
    for (e, kw), pid in deck['element_property'].items():
        if kw in nc or kinds_of.get(e, [None])[0] != kw:
            continue
        kinds = [k for k, ids in deck['properties'].items() if pid in ids]
        if not kinds:
            no_card += 1
        elif all(k in nc for k in kinds):
            not_converted += 1
    if no_card != notice(geo, 'Elements naming undefined properties'):
        errors.append(f'properties: {no_card} elements name no property card, '
                      f'{notice(geo, "Elements naming undefined properties")} named')
    if not_converted != notice(geo, 'Elements whose property card is not converted'):
        errors.append(f'properties: {not_converted} elements name a property not converted, '
                      f'{notice(geo, "Elements whose property card is not converted")} named')

    # Constraints: the components of every constrained grid.
    want = {g: {COMPONENT[d] for d in c} for g, c in deck['constraints'].items() if c and g in grid_ids}
    top = max(grid_ids) if grid_ids else 0
    got = {n: c for n, c in geo['constraints'].items() if n <= top}
    if want != got:
        diff = sorted(g for g in set(want) | set(got) if want.get(g) != got.get(g))
        errors.append(f'constraints: {len(want)} grids in the deck, {len(got)} written; differing {diff[:8]}')

    # Nodal loads: one (load case, grid) pair for each (set, grid) pair.
    want = len({(s, g) for s, g in deck['nodal_loads'] if g in grid_ids})
    got = len({(lc, n) for lc, n in geo['nodal_loads']})
    if want != got:
        errors.append(f'nodal loads: {want} (set, grid) pairs in the deck, {got} written')

    # Pressures on converted elements: one (load case, element) pair each,
    # unless named as without a face.
    elements_written = set(geo['elements'])
    # A PLOAD card loads the element whose corners it names. The load set
    # numbers become load cases in the order the importer met them, so the
    # pairs are compared per element: each pair written stands for one in
    # the deck, and each pair of the deck is written or named.
    want = {(s, e) for s, e in deck['pressures'] if e in elements_written}
    for s, grids in deck['ploads']:
        want |= {(s, e) for e, c in deck['corners'].items() if c == grids and e in elements_written}
    got = geo['pressures']
    named = (notice(geo, 'PLOAD4 loads without') + notice(geo, 'PLOAD3 loads without') +
             notice(geo, 'PLOAD cards matching no element'))
    per_element = lambda pairs: sorted(e for _, e in pairs)
    if len(got) > len(want) or len(want) - len(got) > named or not set(per_element(got)) <= set(per_element(want)):
        errors.append(f'pressures: {len(want)} (set, element) pairs in the deck, {len(got)} written, {named} named')
    return errors


def printable(counts):
    out = {}
    for k, v in counts.items():
        if isinstance(v, (set, dict)):
            out[k] = len(v)
        else:
            out[k] = v
    return out


def run_counts(argv, count_source, compare_counts, show, usage):
    """Command line shared by the count scripts: one source file prints its
    counts (`show` makes them printable); pairs of a source file and the
    command file made from it are compared, each mismatch printed after the
    name of its source file."""
    if len(argv) == 2:
        print(json.dumps(show(count_source(argv[1])), indent=1, default=str))
        return 0
    if len(argv) % 2 == 0:
        print(usage)
        return 2
    failed = False
    for source, geo in zip(argv[1::2], argv[2::2]):
        for e in compare_counts(count_source(source), count_geo(geo)):
            print(source + ': ' + e)
            failed = True
    return 1 if failed else 0


def main(argv):
    return run_counts(argv, count_deck, compare, printable, __doc__)

if __name__ == '__main__':
    sys.exit(main(sys.argv))
