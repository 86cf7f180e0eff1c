#!/usr/bin/env python3
"""Checks the Group Policy template against itself and against the client's reader.

    check_policy_template.py <source root>

- quillmar.admx and each ADML parse as XML (and pass `xmllint --noout` where it is installed);
- every $(string.X) and $(presentation.X) the ADMX names exists in every ADML, and the ADMLs
  hold the same ids;
- each presentation has one control per element of its policy, of the kind the element needs
  (textBox for text, dropdownList for enum), and nothing else that refers to an element;
- every policy writes to the key and the value names the reader reads
  (src/platform/windows/policy_registry.h, src/common/admin_policy.h), for machine and user, and
  text elements allow exactly the length the reader accepts;
- ProxyMode offers exactly system, none and manual.
Prints each fault and exits 1 when there is one.
"""

import pathlib
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}
LANGUAGES = ["en-US", "tr-TR"]


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    folder = root / "assets/windows/policy"
    admx_path = folder / "quillmar.admx"
    adml_paths = {language: folder / language / "quillmar.adml" for language in LANGUAGES}
    faults = []

    xmllint = shutil.which("xmllint")
    for path in [admx_path, *adml_paths.values()]:
        if xmllint:
            run = subprocess.run([xmllint, "--noout", str(path)], capture_output=True, text=True)
            if run.returncode != 0:
                faults.append(f"xmllint rejects {path}: {run.stderr.strip()}")
    try:
        admx = ET.parse(admx_path).getroot()
        admls = {language: ET.parse(path).getroot() for language, path in adml_paths.items()}
    except ET.ParseError as error:
        for fault in faults:
            print(fault)
        print(f"not well-formed XML: {error}")
        return 1

    # What the reader reads.
    common = (root / "src/common/admin_policy.h").read_text(encoding="utf-8")
    names = set(re.findall(r'kPolicy\w+ = "(\w+)";', common))
    registry = (root / "src/platform/windows/policy_registry.h").read_text(encoding="utf-8")
    key = re.search(r'kPolicyKey\[\] = L"([^"]+)";', registry).group(1).replace("\\\\", "\\")
    max_length = re.search(r"kMaxPolicyValueLength = (\d+);", registry).group(1)
    if len(names) != 4:
        faults.append(f"expected four names in admin_policy.h, found {sorted(names)}")

    # References from the ADMX into the ADMLs.
    referenced = {"string": set(), "presentation": set()}
    for element in admx.iter():
        for value in element.attrib.values():
            for kind, ident in re.findall(r"\$\((string|presentation)\.([^)]+)\)", value):
                referenced[kind].add(ident)
    tables = {}
    for language, adml in admls.items():
        strings = {s.get("id") for s in adml.iterfind(".//p:stringTable/p:string", NS)}
        presentations = {
            p.get("id"): p for p in adml.iterfind(".//p:presentationTable/p:presentation", NS)
        }
        tables[language] = (strings, presentations)
        for ident in sorted(referenced["string"] - strings):
            faults.append(f"{language}: string {ident} is missing")
        for ident in sorted(referenced["presentation"] - presentations.keys()):
            faults.append(f"{language}: presentation {ident} is missing")
        for ident in sorted(strings - referenced["string"]):
            faults.append(f"{language}: string {ident} is not used by the ADMX")
        for ident in sorted(presentations.keys() - referenced["presentation"]):
            faults.append(f"{language}: presentation {ident} is not used by the ADMX")
    first, *others = LANGUAGES
    for language in others:
        if tables[language][0] != tables[first][0] or (
            tables[language][1].keys() != tables[first][1].keys()
        ):
            faults.append(f"{language} and {first} hold different ids")

    control_for = {"text": "textBox", "enum": "dropdownList"}
    written = set()
    for policy in admx.iterfind(".//p:policies/p:policy", NS):
        name = policy.get("name")
        if policy.get("class") != "Both":
            faults.append(f"policy {name} is not class Both")
        if policy.get("valueName") is not None:
            faults.append(f"policy {name} writes a value of its own besides its element")
        elements = list(policy.find("p:elements", NS))
        if len(elements) != 1:
            faults.append(f"policy {name} has {len(elements)} elements, not one")
        for element in elements:
            kind = element.tag.split("}")[1]
            value_key = element.get("key", policy.get("key"))
            if value_key != key:
                faults.append(f"policy {name} writes to {value_key}, the reader reads {key}")
            written.add(element.get("valueName"))
            if kind == "text":
                if element.get("maxLength") != max_length:
                    faults.append(f"text {element.get('id')} allows {element.get('maxLength')} "
                                  f"characters, the reader {max_length}")
                if element.get("expandable", "false") != "false":
                    faults.append(f"text {element.get('id')} writes REG_EXPAND_SZ")
            if kind == "enum":
                values = [v.text for v in element.iterfind("p:item/p:value/p:string", NS)]
                if values != ["system", "none", "manual"]:
                    faults.append(f"enum {element.get('id')} offers {values}")
            presentation_id = re.fullmatch(
                r"\$\(presentation\.([^)]+)\)", policy.get("presentation", "")
            )
            for language in LANGUAGES:
                presentation = tables[language][1].get(
                    presentation_id.group(1) if presentation_id else None
                )
                if presentation is None:
                    continue  # reported above
                controls = [c for c in presentation if c.get("refId") is not None]
                kinds = [(c.tag.split("}")[1], c.get("refId")) for c in controls]
                if kinds != [(control_for.get(kind), element.get("id"))]:
                    faults.append(f"{language}: presentation of {name} has {kinds}")
    if written != names:
        faults.append(f"the template writes {sorted(written)}, the reader reads {sorted(names)}")

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
