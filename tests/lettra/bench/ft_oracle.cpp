// FreeType's view of a font's TrueType outlines: for every glyph, the
// unscaled, unhinted outline as FreeType loads it, in plain text that the
// outline tests compare against.
//
// usage: lettra_ft_oracle FONT [FACE]
//
// Output: "N <glyph count>", then for each glyph three lines:
//   G <glyph> <FreeType error> <points> <contours> <xmin> <ymin> <xmax> <ymax>
//   <contour end> ...
//   <x> <y> <on curve 0|1> ...
// The box is the control box of the loaded points.
#include <cstdio>
#include <cstdlib>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: lettra_ft_oracle FONT [FACE]\n");
        return 2;
    }
    long face_index = argc > 2 ? atol(argv[2]) : 0;
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], face_index, &face)) {
        fprintf(stderr, "lettra_ft_oracle: cannot open %s\n", argv[1]);
        return 1;
    }
    // Large buffered output: the biggest fonts print tens of megabytes.
    static char buf[1 << 20];
    setvbuf(stdout, buf, _IOFBF, sizeof buf);
    printf("N %ld\n", long(face->num_glyphs));
    for (long g = 0; g < face->num_glyphs; g++) {
        FT_Error err = FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
        const FT_Outline* o = &face->glyph->outline;
        bool ok = !err && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
        int np = ok ? o->n_points : 0, nc = ok ? o->n_contours : 0;
        FT_BBox box = {0, 0, 0, 0};
        if (ok && np > 0) FT_Outline_Get_CBox(o, &box);
        printf("G %ld %d %d %d %ld %ld %ld %ld\n", g, int(err), np, nc, long(box.xMin), long(box.yMin),
               long(box.xMax), long(box.yMax));
        for (int i = 0; i < nc; i++) printf(i ? " %d" : "%d", int(o->contours[i]));
        putchar('\n');
        for (int i = 0; i < np; i++)
            printf(i ? " %ld %ld %d" : "%ld %ld %d", long(o->points[i].x), long(o->points[i].y),
                   FT_CURVE_TAG(o->tags[i]) == FT_CURVE_TAG_ON ? 1 : 0);
        putchar('\n');
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return 0;
}
