#!/usr/bin/env python3
"""Writes the remote-set fixture files beside this script.

Run it again only to change a fixture; the tests read the committed files, so a
change to the writer under test cannot quietly change what it is checked against.
"""
import pathlib
import struct

RECORD = 128
HERE = pathlib.Path(__file__).resolve().parent


def text(value: str) -> bytes:
    data = value.encode("cp1252")
    assert len(data) <= 124
    return struct.pack("<HH", 8, len(data)) + data


def number(value: float) -> bytes:
    return struct.pack("<Hd", 5, value)


def records(values: dict[int, bytes], filler: dict[int, bytes] | None = None) -> bytearray:
    """A file that ends after its highest record; unwritten records are zero."""
    out = bytearray(RECORD * max(values))
    for n, value in values.items():
        start = (n - 1) * RECORD
        record = value + (filler or {}).get(n, b"")
        out[start:start + len(record)] = record
    return out


def button_record(remote: int, button: int) -> int:
    if button <= 10:
        return 10 * remote + button - 1
    return 38 + 2 * remote + (button - 11)


configuration = {1: text("3"), 2: text("TV"), 3: text("Radio"), 4: text("Décodeur")}
# Record 2 was once "Television"; the shorter value left the rest in the filler.
leftovers = {2: b"levision"}

(HERE / "records_1_to_4.blr").write_bytes(records(configuration, leftovers))
(HERE / "records_1_to_5.blr").write_bytes(records({**configuration, 5: number(735.0)}, leftovers))

remote2 = {button_record(2, b): text(f"Key {b}") for b in range(1, 13)}
(HERE / "edit_buttons_remote2.blr").write_bytes(records(remote2))

full = {**configuration, 5: number(4021.0)}
for r in range(1, 4):
    for b in range(1, 13):
        full[button_record(r, b)] = text(f"R{r} B{b}")
full[button_record(1, 1)] = text("Power €")
(HERE / "full_set.blr").write_bytes(records(full))

(HERE / "plain_text.blr").write_bytes(
    b"Shopping list\r\n- batteries for the remote\r\n- bread\r\n" * 8)

# Records 1 to 4 whole, then record 5's number cut after four of its eight bytes.
cut = records({**configuration, 5: number(735.0)})
(HERE / "cut_inside_record.blr").write_bytes(cut[:4 * RECORD + 2 + 4])
