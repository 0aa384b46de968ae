#!/usr/bin/env python3
"""Counts the model of a PATRAN neutral file straight from the packet
format, and the same quantities in the command file an importer wrote from
it, and compares the two.

    neutral_counts.py FILE                   prints the counts of the file
    neutral_counts.py FILE GEO [FILE GEO]... compares; exit 1 and one line
                                             per mismatch, after the file's name

The file side knows the packet format only: a header card (type in columns
1-2, then eight 8-column integers: id, IV, KC, N1..N5) followed by the KC data
cards of the packet; packet 99 ends the file. Elements (packet 2) list their
node labels ten to a card from the second data card on. The command-file
side is the one of the NASTRAN counter (commands ND, EL, MPROP, DND, FND, PEL
and the notice lines under the header).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'nastran'))
from deck_counts import notice, run_counts  # noqa: E402

# Packet types the counter tells apart; every other type is counted by kind.
NODE, ELEMENT, MATERIAL, PROPERTY, DISTRIBUTED_LOAD, NODE_FORCE, DISPLACEMENT = 1, 2, 3, 4, 6, 7, 8
TITLE, SUMMARY, END = 25, 26, 99


def integer(text):
    text = text.strip()
    return int(text) if text else 0


def packets(path):
    """(type, id, IV, data cards) of every packet before packet 99."""
    with open(path, 'rb') as f:
        lines = f.read().decode('latin-1').splitlines()
    out, i = [], 0
    while i < len(lines):
        head = lines[i]
        kind, ident, iv, kc = integer(head[0:2]), integer(head[2:10]), integer(head[10:18]), integer(head[18:26])
        if kind == END:
            break
        out.append((kind, ident, iv, lines[i + 1:i + 1 + kc]))
        i += 1 + kc
    return out


def element_labels(cards):
    """Node labels of an element packet: NODES from card 1, ten labels a card after it."""
    if not cards:
        return None
    count = integer(cards[0][0:8])
    labels = []
    for card in cards[1:]:
        labels += [integer(card[k:k + 8]) for k in range(0, 80, 8)]
    return labels[:count] if len(labels) >= count else None


def count_file(path):
    nodes, elements, materials, properties = {}, {}, set(), set()
    pressures, forces, restraints, others = set(), set(), set(), {}
    for kind, ident, iv, cards in packets(path):
        if kind == NODE:
            nodes[ident] = nodes.get(ident, 0) + 1
        elif kind == ELEMENT:
            elements.setdefault(ident, []).append((iv, element_labels(cards)))
        elif kind == MATERIAL:
            materials.add(ident)
        elif kind == PROPERTY:
            properties.add(ident)
        elif kind == DISTRIBUTED_LOAD:
            pressures.add(ident)
        elif kind == NODE_FORCE:
            forces.add(ident)
        elif kind == DISPLACEMENT:
            restraints.add(ident)
        elif kind not in (TITLE, SUMMARY):
            others[f'TYPE{kind:02d}'] = others.get(f'TYPE{kind:02d}', 0) + 1
    return {'nodes': nodes, 'elements': elements, 'materials': materials, 'properties': properties,
            'pressures': pressures, 'forces': forces, 'restraints': restraints, 'others': others}


def compare(model, geo):
    errors = []
    # Packets of the kinds not converted: named with their count.
    for kind, n in geo['not_converted'].items():
        if model['others'].get(kind, 0) != n:
            errors.append(f'{kind}: {model["others"].get(kind, 0)} packets in the file, {n} named not converted')

    node_ids = set(model['nodes'])
    if set(geo['nodes']) != node_ids:
        errors.append(f'nodes: {len(node_ids)} in the file, {len(geo["nodes"])} written')
    repeated = sum(n - 1 for n in model['nodes'].values())
    if repeated != notice(geo, 'Repeated node ids'):
        errors.append(f'nodes: {repeated} repeated ids, {notice(geo, "Repeated node ids")} named')

    # Elements: the first packet of each id is written unless a node label
    # is blank or undefined, or it has no equivalent; those are named.
    sound, faulty = set(), 0
    for e, packs in model['elements'].items():
        _, labels = packs[0]
        if labels is None or any(n == 0 or n not in node_ids for n in labels):
            faulty += 1
        else:
            sound.add(e)
    named = (notice(geo, 'Elements with a blank node label') + notice(geo, 'Elements naming undefined nodes') +
             notice(geo, 'Packets with fewer data cards'))
    without = notice(geo, 'Elements of a shape and node count without equivalent')
    written = set(geo['elements'])
    if not written <= sound or len(sound) - len(written) != without or faulty != named:
        errors.append(f'elements: {len(sound)} sound packets, {len(written)} written, {without} without equivalent, '
                      f'{faulty} faulty, {named} named left out')
    repeated = sum(len(p) - 1 for p in model['elements'].values())
    if repeated != notice(geo, 'Repeated element ids'):
        errors.append(f'elements: {repeated} repeated ids, {notice(geo, "Repeated element ids")} named')

    if len(geo['materials']) > len(model['materials']):
        errors.append(f'materials: {len(model["materials"])} in the file, {len(geo["materials"])} written')
    # Restraints and forces on defined nodes; pressures on written elements.
    want = {n for n in model['restraints'] if n in node_ids}
    if set(geo['constraints']) != want:
        errors.append(f'restraints: {len(want)} nodes in the file, {len(geo["constraints"])} written')
    want = {n for n in model['forces'] if n in node_ids}
    if {n for _, n in geo['nodal_loads']} != want:
        errors.append(f'node forces: {len(want)} nodes in the file, {len(geo["nodal_loads"])} written')
    got = {e for _, e in geo['pressures']}
    if not got <= (model['pressures'] & written):
        errors.append(f'pressures: {len(model["pressures"])} elements in the file, {len(got)} written')
    return errors


def main(argv):
    return run_counts(argv, count_file, compare, lambda counts: {k: len(v) for k, v in counts.items()}, __doc__)

if __name__ == '__main__':
    sys.exit(main(sys.argv))
