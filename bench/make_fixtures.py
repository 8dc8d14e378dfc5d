#!/usr/bin/env python3
"""Writes the benchmark characters from a default record the tool itself produced.

Usage: bench/make_fixtures.py DEFAULT.json OUTDIR [CORE_DATA_DIR]
With CORE_DATA_DIR (sheet/content/data/core2024) it also writes the spell and attack characters.
The default record comes from `dist/bin/sheet new` ... or any saved new character; only fields
the benchmark needs are changed, so the files stay valid as the record grows.
"""
import json, sys

base = json.load(open(sys.argv[1]))
out = sys.argv[2]

def two_class_20(r):
    r.update({
        "name": "Bench Paladin-Warlock", "classKey": "paladin", "className": "Paladin", "subclass": "Oath of Devotion",
        "castingAbility": "cha", "level": 20, "primaryLevel": 14, "hpAuto": True, "hdSize": 10,
        "abilities": {"str": 17, "dex": 10, "con": 15, "int": 8, "wis": 12, "cha": 16},
        "saves": {"str": False, "dex": False, "con": False, "int": False, "wis": True, "cha": True},
        "training": {"simple": True, "martial": True, "light": True, "medium": True, "heavy": True, "shields": True, "weapons": []},
        "shieldTrained": True, "species": "Dwarf", "background": "Soldier",
    })
    r["rules"].update({"species": "Dwarf", "background": "Soldier", "backgroundFeat": "Savage Attacker",
                       "style": "Defense", "classSkills": ["Athletics", "Insight"], "feats": ["Tough", "Alert"],
                       "backgroundIncreases": {"str": 2, "dex": 0, "con": 1, "int": 0, "wis": 0, "cha": 0}})
    r["combat"]["featBonuses"] = {"Tough": {}, "Alert": {}}
    r["multiclass"] = [{"id": "row-warlock", "key": "warlock", "level": 6, "subclass": "Fiend Patron",
                        "castingAbility": "cha", "cult": "none",
                        "rules": {"order": "", "strike": "", "style": "", "style2": "", "masteries": [], "options": [],
                                  "classSkills": ["Arcana"], "expertise": [], "active": {}, "choices": {},
                                  "spellSelection": [], "wild": r["rules"]["wild"], "showAllFeatures": False,
                                  "subclassNotes": "", "automatic": True, "manualClass": False}}]
    inv = []
    armour = {"plate": ("Plate armour", 65), "shield": ("Shield", 6)}
    for key, (name, w) in armour.items():
        inv.append({"id": f"item-{key}", "name": name, "qty": 1, "weight": w, "container": "On person", "grade": "Ordinary",
                    "carried": True, "equipped": True, "attuned": False, "weightless": False, "paperwork": "", "notes": "",
                    "mechanics": {"enabled": True, "activation": "equipped", "requiresAttunement": False, "armour": key,
                                  "weaponId": "", "magic": 1, "bonuses": {}}})
    for i in range(120):
        inv.append({"id": f"item-{i}", "name": f"Supply {i}", "qty": 1 + i % 5, "weight": 0.5, "container": "Backpack",
                    "grade": "Ordinary", "carried": i % 3 != 0, "equipped": False, "attuned": False,
                    "weightless": False, "paperwork": "", "notes": "A line of notes for item %d." % i})
    inv.append({"id": "item-ring", "name": "Ring of Protection", "qty": 1, "weight": 0, "container": "On person",
                "grade": "Ordinary", "carried": True, "equipped": True, "attuned": True, "weightless": False,
                "paperwork": "", "notes": "",
                "mechanics": {"enabled": True, "activation": "attuned", "requiresAttunement": True, "armour": "",
                              "weaponId": "", "magic": 0,
                              "bonuses": {"ac": 1, "save:str": 1, "save:dex": 1, "save:con": 1, "save:int": 1,
                                          "save:wis": 1, "save:cha": 1}}})
    r["inventory"] = inv
    r["effects"] = [{"id": f"fx-{i}", "name": f"Blessing {i}", "text": "", "active": i % 2 == 0, "source": "", "duration": "",
                     "cost": "", "when": "", "place": "", "max": 0, "recovery": "long",
                     "bonuses": {"ac": 0, "attack": 0, "damage": 0, "dc": 0, "spellAttack": 0, "magic": 0, "saves": 0,
                                 "checks": 0, "speed": 0, "initiative": 0, "hp": 1}} for i in range(10)]
    return r

json.dump(two_class_20(json.loads(json.dumps(base))), open(f"{out}/paladin-warlock-20.json", "w"), indent=2, ensure_ascii=False)


def three_class_20(r):
    """A Fighter 10 / Wizard 6 / Cleric 4: three rows with pools, shared slots and switched-on effects."""
    three = two_class_20(json.loads(json.dumps(r)))
    three.update({"name": "Bench Fighter-Wizard-Cleric", "classKey": "fighter", "className": "Fighter",
                  "subclass": "Champion", "castingAbility": "int", "level": 20, "primaryLevel": 10, "hdSize": 10,
                  "abilities": {"str": 16, "dex": 14, "con": 14, "int": 16, "wis": 14, "cha": 10}})
    three["rules"]["style"] = "Defense"
    three["rules"]["active"] = {}
    wild = three["rules"]["wild"]

    def row(rid, key, level, subclass, cast, skills, active):
        return {"id": rid, "key": key, "level": level, "subclass": subclass, "castingAbility": cast, "cult": "none",
                "rules": {"order": "Protector" if key == "cleric" else "", "strike": "", "style": "", "style2": "",
                          "masteries": [], "options": [], "classSkills": skills, "expertise": [], "active": active,
                          "choices": {}, "spellSelection": [], "wild": wild, "showAllFeatures": False,
                          "subclassNotes": "", "automatic": True, "manualClass": False}}
    three["multiclass"] = [row("row-wizard", "wizard", 6, "Bladesinger", "int", [], {"bladesong": True}),
                           row("row-cleric", "cleric", 4, "Life Domain", "wis", [], {})]
    three["inventory"] = [i for i in three["inventory"] if not i.get("mechanics", {}).get("armour")]
    three["used"] = {"core:fighter:secondwind": 1, "core:wizard:bladesong": 1, "core:cleric:channel": 1, "core:slot:1": 2}
    return three

json.dump(three_class_20(json.loads(json.dumps(base))), open(f"{out}/three-class-20.json", "w"), indent=2, ensure_ascii=False)


def wizard_60_spells(r, spells):
    """A Wizard 20 with 60 chosen spells (every fifth unprepared) and a spent slot or two."""
    two = two_class_20(json.loads(json.dumps(r)))
    two.update({"name": "Bench Wizard", "classKey": "wizard", "className": "Wizard", "subclass": "Evoker",
                "castingAbility": "int", "level": 20, "primaryLevel": 0, "hdSize": 6,
                "abilities": {"str": 8, "dex": 14, "con": 14, "int": 20, "wis": 12, "cha": 10}})
    two["multiclass"] = []
    two["inventory"] = [i for i in two["inventory"] if not i.get("mechanics", {}).get("armour")]
    wiz = [s for s in spells if "wizard" in s["classes"]]
    step = max(1, len(wiz) // 60)
    chosen = wiz[::step][:60]
    two["rules"]["spellSelection"] = [{"id": s["id"], "prepared": i % 5 != 4} for i, s in enumerate(chosen)]
    two["rules"]["style"] = ""
    two["used"] = {"core:slot:1": 1, "core:slot:3": 2}
    return two


if len(sys.argv) > 3:
    import glob
    spells = [json.loads(l) for f in sorted(glob.glob(sys.argv[3] + "/spells-*.jsonl")) for l in open(f) if l.strip()]
    json.dump(wizard_60_spells(base, spells), open(f"{out}/wizard-60-spells.json", "w"), indent=2, ensure_ascii=False)


def attacks_20(r, weapons):
    """A Rogue 11 / Paladin 6 / Ranger 3 with 12 weapons (8 attacks, 4 inventory weapons) among 40
    items, riders switched on as in a busy turn: every attack card has riders to weigh."""
    r = two_class_20(json.loads(json.dumps(r)))
    r.update({"name": "Bench Rogue-Paladin-Ranger", "classKey": "rogue", "className": "Rogue", "subclass": "Assassin",
              "castingAbility": "int", "level": 20, "primaryLevel": 11, "hdSize": 8,
              "abilities": {"str": 16, "dex": 18, "con": 14, "int": 10, "wis": 12, "cha": 14},
              "concentration": "Hunter’s Mark"})
    r["rules"].update({"feats": ["Great Weapon Master", "Piercer", "Charger"], "style": "",
                       "masteries": ["rapier", "shortsword", "greatsword", "longbow"],
                       "spellSelection": [{"id": "booming-blade", "prepared": True}]})
    r["combat"]["featBonuses"] = {}
    base_rules = r["multiclass"][0]["rules"]
    def row(rid, key, level, subclass, cast, choices, spells):
        rules = json.loads(json.dumps(base_rules))
        rules.update({"choices": choices, "spellSelection": spells})
        return {"id": rid, "key": key, "level": level, "subclass": subclass, "castingAbility": cast, "cult": "none",
                "rules": rules}
    r["multiclass"] = [row("row-paladin", "paladin", 6, "Oath of Devotion", "cha", {}, [{"id": "divine-favor", "prepared": True}]),
                       row("row-ranger", "ranger", 3, "Hunter", "wis", {"prey": "Colossus Slayer"}, [{"id": "hunter-s-mark", "prepared": True}])]
    r["combat"].update({"sneakEligible": True, "firstHit": True, "targetHexed": True, "selfConcentration": True,
                        "riders": {"smite": True, "gwm": True, "piercer": True, "colossus": True, "booming": True},
                        "riderChoices": {"smiteLevel": 2}})
    by_key = {w["key"]: w for w in weapons}
    def attack(key, i):
        w = by_key[key]
        return {"id": f"atk-{i}", "weaponKey": key, "name": w["name"], "dice": w["dice"], "type": w["type"],
                "category": w["category"], "ranged": w["ranged"], "finesse": w["finesse"], "heavy": w["heavy"],
                "range": w["range"], "versatile": w["versatile"], "twoHanded": "Two-Handed" in w["properties"],
                "ability": "auto", "proficient": False, "proficiencyMode": "auto", "addMod": True, "magic": i % 3,
                "hitBonus": 0, "damageBonus": 0, "dueling": False,
                "notes": w["properties"] + " · Mastery: " + w["mastery"]}
    r["attacks"] = [attack(k, i) for i, k in enumerate(
        ["rapier", "shortsword", "dagger", "greatsword", "longsword", "longbow", "handcrossbow", "javelin"])]
    inv = [i for i in r["inventory"] if i["id"] in ("item-plate", "item-ring")]
    inv[0]["mechanics"]["armour"] = "studded"
    for n, key in enumerate(["scimitar", "warhammer", "lightcrossbow", "whip"]):
        inv.append({"id": f"item-w{n}", "name": f"Heirloom {by_key[key]['name']}", "qty": 1, "weight": 3,
                    "container": "On person", "grade": "Ordinary", "carried": True, "equipped": True,
                    "attuned": False, "weightless": False, "paperwork": "", "notes": "",
                    "mechanics": {"enabled": True, "activation": "equipped", "requiresAttunement": False,
                                  "armour": "", "weaponId": "", "magic": n % 2, "bonuses": {}, "weaponKey": key,
                                  "weaponHands": "default", "weaponDamage": "", "weaponExtraDice": "1d4" if n == 0 else "",
                                  "weaponExtraType": "fire" if n == 0 else ""}})
    for n in range(40 - len(inv)):
        inv.append({"id": f"item-s{n}", "name": f"Supply {n}", "qty": 1 + n % 4, "weight": 1, "container": "Backpack",
                    "grade": "Ordinary", "carried": True, "equipped": False, "attuned": False, "weightless": False,
                    "paperwork": "", "notes": ""})
    r["inventory"] = inv
    return r


if len(sys.argv) > 3:
    weapons = [json.loads(l) for l in open(sys.argv[3] + "/weapons.jsonl") if l.strip()]
    json.dump(attacks_20(base, weapons), open(f"{out}/attacks-20.json", "w"), indent=2, ensure_ascii=False)
