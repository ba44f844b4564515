#!/usr/bin/python3
"""Builds the small fonts that the layout tests run on.

Usage: layout_fixtures.py OUTDIR

Every font shares one glyph set (names kept in 'post', so tests find glyphs
by name through HarfBuzz) and carries one GSUB or GPOS whose features each
show one behaviour. Subtables are built with fontTools' otTables objects so
that every lookup has exactly the format a test is about.
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.otlLib import builder as otl
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables import otTables as ot

# Glyph 4 is "d" and glyph 5 is "e": the 0xFFFF delta test depends on it.
GLYPHS = [".notdef", "a", "b", "c", "d", "e", "f", "i", "l", "x", "y", "z", "A", "V",
          "f_f", "f_f_i", "f_l.1", "f_l.2", "x_y", "x_y_z",
          "acute", "grave", "dotbelow",
          "man", "woman", "girl", "zwj", "family", "thumbs"]
CMAP = {ord(c): c for c in "abcdefilxyzAV"}
CMAP.update({0x0301: "acute", 0x0300: "grave", 0x0323: "dotbelow", 0x1F468: "man",
             0x1F469: "woman", 0x1F467: "girl", 0x200D: "zwj", 0x1F44D: "thumbs"})
ADVANCES = {g: 500 for g in GLYPHS}
ADVANCES.update({"b": 600, "x": 550, "f_f_i": 900, "acute": 0, "dotbelow": 0, "grave": 200})
GMAP = {g: i for i, g in enumerate(GLYPHS)}


def base_font():
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(GLYPHS)
    fb.setupCharacterMap(CMAP)
    glyphs = {}
    for g in GLYPHS:
        pen = TTGlyphPen(None)
        if g != ".notdef":
            pen.moveTo((50, 0))
            pen.lineTo((50, 400))
            pen.lineTo((300, 400))
            pen.closePath()
        glyphs[g] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({g: (ADVANCES[g], 0) for g in GLYPHS})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Layout Fixture", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    return fb


def cov(glyphs):
    return otl.buildCoverage(glyphs, GMAP)


def classdef(mapping):
    c = ot.ClassDef()
    c.classDefs = dict(mapping)
    return c


def rec(seq, lookup):
    r = ot.SubstLookupRecord()
    r.SequenceIndex = seq
    r.LookupListIndex = lookup
    return r


def lookup(subtables, flags=0, lookup_type=None):
    lk = ot.Lookup()
    lk.LookupFlag = flags
    lk.SubTable = subtables
    lk.SubTableCount = len(subtables)
    lk.LookupType = lookup_type if lookup_type is not None else subtables[0].LookupType
    return lk


def ligatures(table):
    """table: {first glyph: [(ligature glyph, [components after the first])]} in set order."""
    st = ot.LigatureSubst()
    st.Format = 1
    st.ligatures = {}
    for first, ligs in table.items():
        out = []
        for glyph, comps in ligs:
            lig = ot.Ligature()
            lig.LigGlyph = glyph
            lig.Component = comps
            lig.CompCount = len(comps) + 1
            out.append(lig)
        st.ligatures[first] = out
    return st


def context1(first, rules):
    """Format 1 contextual: rules = [(input after first, [records])] for one first glyph."""
    st = ot.ContextSubst()
    st.Format = 1
    st.Coverage = cov([first])
    rs = ot.SubRuleSet()
    rs.SubRule = []
    for inp, recs in rules:
        r = ot.SubRule()
        r.Input = inp
        r.GlyphCount = len(inp) + 1
        r.SubstLookupRecord = recs
        r.SubstCount = len(recs)
        rs.SubRule.append(r)
    rs.SubRuleCount = len(rs.SubRule)
    st.SubRuleSet = [rs]
    st.SubRuleSetCount = 1
    return st


def context2(coverage, classes, sets):
    """Format 2 contextual: sets[class] = [(classes after first, [records])] or None."""
    st = ot.ContextSubst()
    st.Format = 2
    st.Coverage = cov(coverage)
    st.ClassDef = classdef(classes)
    st.SubClassSet = []
    for rules in sets:
        if rules is None:
            st.SubClassSet.append(None)
            continue
        cs = ot.SubClassSet()
        cs.SubClassRule = []
        for inp, recs in rules:
            r = ot.SubClassRule()
            r.Class = inp
            r.GlyphCount = len(inp) + 1
            r.SubstLookupRecord = recs
            r.SubstCount = len(recs)
            cs.SubClassRule.append(r)
        cs.SubClassRuleCount = len(cs.SubClassRule)
        st.SubClassSet.append(cs)
    st.SubClassSetCount = len(st.SubClassSet)
    return st


def context3(inputs, recs):
    st = ot.ContextSubst()
    st.Format = 3
    st.Coverage = [cov(g) for g in inputs]
    st.GlyphCount = len(inputs)
    st.SubstLookupRecord = recs
    st.SubstCount = len(recs)
    return st


def chain1(first, rules):
    """rules = [(backtrack nearest first, input after first, lookahead, [records])]."""
    st = ot.ChainContextSubst()
    st.Format = 1
    st.Coverage = cov([first])
    rs = ot.ChainSubRuleSet()
    rs.ChainSubRule = []
    for back, inp, ahead, recs in rules:
        r = ot.ChainSubRule()
        r.Backtrack, r.BacktrackGlyphCount = back, len(back)
        r.Input, r.InputGlyphCount = inp, len(inp) + 1
        r.LookAhead, r.LookAheadGlyphCount = ahead, len(ahead)
        r.SubstLookupRecord, r.SubstCount = recs, len(recs)
        rs.ChainSubRule.append(r)
    rs.ChainSubRuleCount = len(rs.ChainSubRule)
    st.ChainSubRuleSet = [rs]
    st.ChainSubRuleSetCount = 1
    return st


def chain2(coverage, back_classes, in_classes, ahead_classes, sets):
    st = ot.ChainContextSubst()
    st.Format = 2
    st.Coverage = cov(coverage)
    st.BacktrackClassDef = classdef(back_classes)
    st.InputClassDef = classdef(in_classes)
    st.LookAheadClassDef = classdef(ahead_classes)
    st.ChainSubClassSet = []
    for rules in sets:
        if rules is None:
            st.ChainSubClassSet.append(None)
            continue
        cs = ot.ChainSubClassSet()
        cs.ChainSubClassRule = []
        for back, inp, ahead, recs in rules:
            r = ot.ChainSubClassRule()
            r.Backtrack, r.BacktrackGlyphCount = back, len(back)
            r.Input, r.InputGlyphCount = inp, len(inp) + 1
            r.LookAhead, r.LookAheadGlyphCount = ahead, len(ahead)
            r.SubstLookupRecord, r.SubstCount = recs, len(recs)
            cs.ChainSubClassRule.append(r)
        cs.ChainSubClassRuleCount = len(cs.ChainSubClassRule)
        st.ChainSubClassSet.append(cs)
    st.ChainSubClassSetCount = len(st.ChainSubClassSet)
    return st


def chain3(back, inputs, ahead, recs):
    st = ot.ChainContextSubst()
    st.Format = 3
    st.BacktrackCoverage = [cov(g) for g in back]
    st.BacktrackGlyphCount = len(back)
    st.InputCoverage = [cov(g) for g in inputs]
    st.InputGlyphCount = len(inputs)
    st.LookAheadCoverage = [cov(g) for g in ahead]
    st.LookAheadGlyphCount = len(ahead)
    st.SubstLookupRecord = recs
    st.SubstCount = len(recs)
    return st


def langsys(indices):
    ls = ot.LangSys()
    ls.LookupOrder = None
    ls.ReqFeatureIndex = 0xFFFF
    ls.FeatureIndex = list(indices)
    ls.FeatureCount = len(indices)
    return ls


def script_record(tag, default, others=()):
    sr = ot.ScriptRecord()
    sr.ScriptTag = tag
    sr.Script = ot.Script()
    sr.Script.DefaultLangSys = langsys(default) if default is not None else None
    sr.Script.LangSysRecord = []
    for ltag, indices in others:
        lr = ot.LangSysRecord()
        lr.LangSysTag = ltag
        lr.LangSys = langsys(indices)
        sr.Script.LangSysRecord.append(lr)
    sr.Script.LangSysCount = len(sr.Script.LangSysRecord)
    return sr


def feature_record(tag, lookups):
    fr = ot.FeatureRecord()
    fr.FeatureTag = tag
    fr.Feature = ot.Feature()
    fr.Feature.FeatureParams = None
    fr.Feature.LookupListIndex = list(lookups)
    fr.Feature.LookupCount = len(lookups)
    return fr


def layout_table(cls, features, lookups, scripts=None, version=0x00010000):
    """features: [(tag, [lookup indices])]; scripts default to DFLT and latn listing all."""
    t = cls()
    t.Version = version
    t.FeatureList = ot.FeatureList()
    t.FeatureList.FeatureRecord = [feature_record(tag, lks) for tag, lks in features]
    t.FeatureList.FeatureCount = len(features)
    t.LookupList = ot.LookupList()
    t.LookupList.Lookup = lookups
    t.LookupList.LookupCount = len(lookups)
    if scripts is None:
        every = list(range(len(features)))
        scripts = [script_record("DFLT", every), script_record("latn", every)]
    t.ScriptList = ot.ScriptList()
    t.ScriptList.ScriptRecord = scripts
    t.ScriptList.ScriptCount = len(scripts)
    return t


def save(fb, tag, table, path):
    tt = newTable(tag)
    tt.table = table
    fb.font[tag] = tt
    fb.save(path)


def build_gsub(path):
    L = []

    def add(lk):
        L.append(lk)
        return len(L) - 1

    to_a = add(lookup([otl.buildSingleSubstSubtable({"x": "a", "y": "a", "z": "a"})]))
    lig_xy = add(lookup([ligatures({"x": [("x_y", ["y"])]})]))
    features = [
        ("sgl1", [add(lookup([otl.buildSingleSubstSubtable({"a": "b", "b": "c"})]))]),
        ("sglm", [add(lookup([otl.buildSingleSubstSubtable({"e": "d"})]))]),
        ("sgl2", [add(lookup([otl.buildSingleSubstSubtable({"a": "x", "b": "z"})]))]),
        # The two-component f f comes first in the set; the longest still wins.
        # IgnoreMarks (8) is set and GDEF calls acute a mark: it blocks anyway.
        ("liga", [add(lookup([ligatures({
            "f": [("f_f", ["f"]), ("f_f_i", ["f", "i"]), ("f_l.1", ["l"]), ("f_l.2", ["l"])],
            "x": [("x_y_z", ["y", "z"])]})], flags=8))]),
        ("ctx1", [add(lookup([context1("x", [(["y", "z"], [rec(0, lig_xy)])])]))]),
        ("ctx2", [add(lookup([context2(["x"], {"x": 1, "y": 2, "z": 3},
                                       [None, [([2, 3], [rec(2, to_a)])]])]))]),
        ("ctx3", [add(lookup([context3([["x"], ["y"]], [rec(0, to_a)])]))]),
        ("chn1", [add(lookup([chain1("x", [(["a"], ["y"], ["z"], [rec(1, to_a)])])]))]),
        ("chn2", [add(lookup([chain2(["x"], {"a": 1}, {"x": 1, "y": 2}, {"z": 1},
                                     [None, [([1], [2], [1], [rec(0, to_a)])]])]))]),
        ("chn3", [add(lookup([chain3([["a"]], [["x"], ["y"]], [["z"]], [rec(0, to_a)])]))]),
        # A match without records still covers its input: y after x is never tried.
        ("chn0", [add(lookup([chain3([], [["x"], ["y"]], [], []),
                              chain3([], [["y"]], [], [rec(0, to_a)])]))]),
        ("mult", [add(lookup([otl.buildMultipleSubstSubtable({"a": ["b", "c"]})]))]),
        ("alte", [add(lookup([otl.buildAlternateSubstSubtable({"a": ["b", "c"]})]))]),
        ("emoj", [add(lookup([ligatures({"man": [("family", ["zwj", "woman", "zwj", "girl"])]})]))]),
    ]
    ext = ot.ExtensionSubst()
    ext.Format = 1
    ext.ExtensionLookupType = 1
    ext.ExtSubTable = otl.buildSingleSubstSubtable({"a": "b"})
    features.append(("extn", [add(lookup([ext], lookup_type=7))]))
    rev = ot.ReverseChainSingleSubst()
    rev.Format = 1
    rev.Coverage = cov(["a"])
    rev.BacktrackCoverage, rev.BacktrackGlyphCount = [], 0
    rev.LookAheadCoverage, rev.LookAheadGlyphCount = [], 0
    rev.Substitute, rev.GlyphCount = ["b"], 1
    features.append(("rvrs", [add(lookup([rev]))]))
    # Eight records that each re-enter their own lookup: 8^16 attempts unbounded.
    deep = len(L)
    add(lookup([context3([["x"]], [rec(0, deep)] * 8)]))
    features.append(("deep", [deep, add(lookup([otl.buildSingleSubstSubtable({"x": "a"})]))]))

    # Nesting: the single substitution sits 16 levels down (applies) or 17 (refused).
    for tag, levels in (("dp16", 16), ("dp17", 17)):
        first = len(L)
        for k in range(levels):
            add(lookup([context3([["x"]], [rec(0, first + k + 1)])]))
        add(lookup([otl.buildSingleSubstSubtable({"x": "a"})]))
        features.append((tag, [first]))

    fb = base_font()
    gdef = newTable("GDEF")
    gdef.table = ot.GDEF()
    gdef.table.Version = 0x00010000
    gdef.table.GlyphClassDef = classdef({"acute": 3, "grave": 3, "dotbelow": 3})
    fb.font["GDEF"] = gdef
    save(fb, "GSUB", layout_table(ot.GSUB, features, L), path)


def build_scripts(path):
    """Feature resolution: tags, LangSys order, duplicates, 'dflt' records, DFLT fallback."""
    lookups = [lookup([otl.buildSingleSubstSubtable({"a": g})]) for g in "bcdefi"]
    features = [("aaaa", [0]), ("test", [1]), ("liga", [2, 3]), ("test", [4]), ("zzzz", [0]),
                ("liga", [5])]
    scripts = [
        script_record("DFLT", [1]),
        script_record("cyrl", None, [("SRB ", [0]), ("dflt", [3])]),
        script_record("grek", []),
        script_record("hebr", [99, 3]),
        script_record("latn", [5, 2, 3, 5], [("TRK ", [1])]),
    ]
    table = layout_table(ot.GSUB, features, lookups, scripts, version=0x00010001)
    # A variation that would swap 'test' of DFLT (feature 1) for lookup 0 at the
    # default location; variations are not read, so it never does.
    fv = ot.FeatureVariations()
    fv.Version = 0x00010000
    fvr = ot.FeatureVariationRecord()
    fvr.ConditionSet = ot.ConditionSet()
    cond = ot.ConditionTable()
    cond.Format = 1
    cond.AxisIndex = 0
    cond.FilterRangeMinValue = -1.0
    cond.FilterRangeMaxValue = 1.0
    fvr.ConditionSet.ConditionTable = [cond]
    fvr.ConditionSet.ConditionCount = 1
    fvr.FeatureTableSubstitution = ot.FeatureTableSubstitution()
    fvr.FeatureTableSubstitution.Version = 0x00010000
    subst = ot.FeatureTableSubstitutionRecord()
    subst.FeatureIndex = 1
    subst.Feature = ot.Feature()
    subst.Feature.FeatureParams = None
    subst.Feature.LookupListIndex = [0]
    subst.Feature.LookupCount = 1
    fvr.FeatureTableSubstitution.SubstitutionRecord = [subst]
    fvr.FeatureTableSubstitution.SubstitutionCount = 1
    fv.FeatureVariationRecord = [fvr]
    fv.FeatureVariationCount = 1
    table.FeatureVariations = fv
    save(base_font(), "GSUB", table, path)


def anchor(x, y):
    return otl.buildAnchor(x, y)


def mark_mark(mark1, mark2, class_count):
    """mark1: {glyph: (class, anchor)}; mark2: {glyph: {class: anchor}}."""
    st = ot.MarkMarkPos()
    st.Format = 1
    st.Mark1Coverage = cov(sorted(mark1, key=GMAP.get))
    st.Mark2Coverage = cov(sorted(mark2, key=GMAP.get))
    st.ClassCount = class_count
    st.Mark1Array = otl.buildMarkArray(mark1, GMAP)
    st.Mark2Array = ot.Mark2Array()
    st.Mark2Array.Mark2Record = []
    for g in sorted(mark2, key=GMAP.get):
        r = ot.Mark2Record()
        r.Mark2Anchor = [mark2[g].get(k) for k in range(class_count)]
        st.Mark2Array.Mark2Record.append(r)
    st.Mark2Array.MarkCount = len(st.Mark2Array.Mark2Record)
    return st


def build_gpos(path):
    L = []

    def add(lk):
        L.append(lk)
        return len(L) - 1

    v = otl.buildValue
    marks = {"acute": (0, anchor(100, 500)), "dotbelow": (1, anchor(120, -50)),
             "grave": (0, anchor(50, 450))}
    pair1 = otl.buildPairPosGlyphsSubtable({
        ("A", "V"): (v({"XAdvance": -80}), None),
        ("V", "A"): (v({"XAdvance": -50}), None),
        ("V", "V"): (v({"XAdvance": -10}), v({"XPlacement": 5, "YPlacement": 6})),
    }, GMAP)
    pair2 = otl.buildPairPosClassesSubtable({
        (("A",), ("V",)): (v({"XAdvance": -70}), None),
        (("V",), ("A",)): (v({"XAdvance": -40}), None),
    }, GMAP)
    features = [
        ("krn1", [add(lookup([pair1]))]),
        ("krn2", [add(lookup([pair2]))]),
        ("mrkb", [add(lookup([otl.buildMarkBasePosSubtable(
            marks, {"a": {0: anchor(250, 600), 1: anchor(260, 0)},
                    "b": {0: anchor(300, 700)},        # no anchor for class 1
                    "x": {0: anchor(30000, 30000)}}, GMAP)]))]),
        ("mrkl", [add(lookup([otl.buildMarkLigPosSubtable(
            {"acute": (0, anchor(100, 500))},
            {"f_f_i": [{0: anchor(100, 700)}, {0: anchor(300, 710)}, {0: anchor(700, 720)}]},
            GMAP)]))]),
        ("mkmk", [add(lookup([mark_mark({"acute": (0, anchor(100, 500)), "grave": (0, anchor(60, 480))},
                                        {"acute": {0: anchor(110, 800)}, "grave": {0: anchor(70, 760)}},
                                        1)]))]),
        ("mkms", [add(lookup([mark_mark({"grave": (0, anchor(-30000, -30000))},
                                        {"acute": {0: anchor(30000, 30000)}}, 1)]))]),
        ("sngl", [add(lookup([otl.buildSinglePosSubtable({"A": v({"XAdvance": 100})}, GMAP)]))]),
        ("curs", [add(lookup([otl.buildCursivePosSubtable(
            {"a": (anchor(0, 0), anchor(500, 100)), "b": (anchor(0, 50), anchor(600, 0))}, GMAP)]))]),
    ]
    ext = ot.ExtensionPos()
    ext.Format = 1
    ext.ExtensionLookupType = 2
    ext.ExtSubTable = otl.buildPairPosGlyphsSubtable({("A", "V"): (v({"XAdvance": -80}), None)}, GMAP)
    features.append(("extp", [add(lookup([ext], lookup_type=9))]))
    save(base_font(), "GPOS", layout_table(ot.GPOS, features, L), path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    build_gsub(os.path.join(out, "gsub.ttf"))
    build_scripts(os.path.join(out, "scripts.ttf"))
    build_gpos(os.path.join(out, "gpos.ttf"))
    with open(os.path.join(out, "stamp"), "w") as f:
        f.write("ok\n")


if __name__ == "__main__":
    main()
