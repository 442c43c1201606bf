# Scripted screenshot runs of the reader, each under its own Xvfb (qr_screenshot_test).
# A ";" in an expected line is written \x3b in a pattern: CMake would cut the argument there.
# Colours: light central panel f4f3ef, status bar ffffff under a border of e2e0da, page
# ffffff; dark 141517, 1b1d20, 2e3136 and page 1f2124. Pixels are exact: --window and
# --content-only draw one point per pixel. Text regions must hold ink.
# Below 1000 points or so the toolbar takes two rows: the reading area then starts at 142
# (112 below the menu bar), at 90 when it takes one.

set(sample ${CMAKE_SOURCE_DIR}/samples/sample.pdb)
set(written "screenshot written: @DIR@/shot.png")
set(light_bar --bottom-bar 500,ffffff,e2e0da)
set(dark_bar --bottom-bar 500,1b1d20,2e3136)
# The cases whose colours are those of ClearType text (the build's fonts folder) say so: a run
# that went without it then fails with the log line that tells why.
set(cleartype_on --log-line "cleartype: on, .*")

# Without a document: the panel's own fill and the hint; the renderer's label at the
# status bar's right end.
qr_screenshot_test(no_document
  ARGS --window 1000x700 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 500,300,f4f3ef ${light_bar},f4f3ef --ink 48,140,520,172,f4f3ef --ink 900,674,1000,700,ffffff)
qr_screenshot_test(no_document_dark
  ARGS --window 1000x700 --dark --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 500,300,141517 ${dark_bar},141517 --ink 48,140,520,172,141517 --ink 900,674,1000,700,1b1d20)

# The bundled sample: the page's background fills the reading area.
qr_screenshot_test(sample
  ARGS ${sample} --window 1000x700 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 500,300,ffffff --pixel 0,0,ffffff ${light_bar},ffffff --ink 48,140,400,172,ffffff
         --log-line "opened .*sample.pdb \\(1 pages\\)")
qr_screenshot_test(sample_dark
  ARGS ${sample} --window 1000x700 --dark --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 500,300,1f2124 ${dark_bar},1f2124 --ink 48,140,400,172,1f2124)

# A document crafted with styled text, a list, a table and an image.
qr_screenshot_test(rich_document
  ARGS ${QR_RICH_DOCUMENT} --window 1000x700 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 500,300,ffffff --ink 48,140,400,172,ffffff --log-line "opened .*rich.pdb \\(3 pages\\)"
         --no-colour 0,0,1000,700,fef0cb)
# --find: the search starts in frame 3 and its one hit lies on the third page; the capture
# waits for the search's end and the hit shown: the hit colour (fce3a0, painted paler over
# ClearType text as fef0cb) beside the word's glyphs, and the toolbar's counter "1 / 1".
qr_screenshot_test(find_hit
  ARGS ${QR_RICH_DOCUMENT} --window 1000x700 --find third --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --colour 310,142,364,162,fef0cb --ink 316,144,360,160,fef0cb --ink 596,102,636,122,f4f3ef
         --log-line "find «third» \\(case false, whole word false\\) from 0"
         --log-line "find «third»: 1 hits in [0-9]+ ms on 1 threads, Done\\x3b [0-9]+ frames during the search, .*"
         --log-line "find: hit 1 \\(of those found so far\\) at [0-9]+" ${cleartype_on})
qr_screenshot_test(rich_document_dark
  ARGS ${QR_RICH_DOCUMENT} --window 1000x700 --dark --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 500,300,1f2124 ${dark_bar},1f2124 --ink 48,140,400,172,1f2124)

# The page's text itself: its first lines hold ink over the page background, light and dark.
set(long ${test_documents}/long.pdb)
qr_screenshot_test(page_text
  ARGS ${long} --window 1000x700 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 900,208,ffffff --ink 284,144,680,162,ffffff --ink 284,600,680,660,ffffff
         --log-line "page 0: frame 1 in [0-9]+ ms, [0-9]+ items laid out")
qr_screenshot_test(page_text_dark
  ARGS ${long} --window 1000x700 --dark --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 900,208,1f2124 ${dark_bar},1f2124 --ink 284,144,680,162,1f2124)
# --scroll 400 shows at row y what the unscrolled page shows at row y + 400.
qr_screenshot_test(scrolled
  ARGS ${long} --window 1000x700 --scroll 400 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --shifted ${CMAKE_BINARY_DIR}/screenshots/page_text/shot.png,284,152,980,270,400)
# --scroll past the content stops at its end, as scrolling does: the last rows show.
qr_screenshot_test(scrolled_past_end
  ARGS ${long} --window 1000x700 --scroll 999999999 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --ink 284,152,680,432,ffffff --ink 284,440,680,660,ffffff)
set_tests_properties(reader.screenshot.page_text PROPERTIES FIXTURES_SETUP unscrolled_page)
set_tests_properties(reader.screenshot.scrolled PROPERTIES FIXTURES_REQUIRED unscrolled_page)
# A page that scrolls is laid out in the width its scroll bar leaves: the right border of a
# table as wide as the page shows just left of the bar (the area's inner right end at 690).
qr_screenshot_test(table_beside_bar
  ARGS ${test_documents}/table.pdb --window 700x500 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 700x500
         --pixel 683,202,000000 --pixel 683,252,000000 --pixel 686,202,ffffff --pixel 691,412,f4f3ef
         --ink 288,187,482,262,ffffff --ink 488,187,683,262,ffffff)
# --page 2 shows another page than the first.
qr_screenshot_test(third_page
  ARGS ${QR_RICH_DOCUMENT} --window 1000x700 --page 2 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 500,300,ffffff --ink 284,144,480,162,ffffff
         --differs ${CMAKE_BINARY_DIR}/screenshots/rich_document/shot.png,0,142,1000,352)
set_tests_properties(reader.screenshot.rich_document PROPERTIES FIXTURES_SETUP first_page)
set_tests_properties(reader.screenshot.third_page PROPERTIES FIXTURES_REQUIRED first_page)
# --page past the last page shows the last page: the same pixels as --page 2.
qr_screenshot_test(page_past_end
  ARGS ${QR_RICH_DOCUMENT} --window 1000x700 --page 99 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 500,300,ffffff --ink 284,144,480,162,ffffff
         --shifted ${CMAKE_BINARY_DIR}/screenshots/third_page/shot.png,0,0,1000,700,0)
set_tests_properties(reader.screenshot.third_page PROPERTIES FIXTURES_SETUP last_page)
set_tests_properties(reader.screenshot.page_past_end PROPERTIES FIXTURES_REQUIRED last_page)
# A document without pages and an undecodable page: their messages on the panel's fill.
qr_screenshot_test(no_pages
  ARGS ${test_documents}/nopages.pdb --window 1000x700 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 500,300,f4f3ef --ink 48,172,280,192,f4f3ef --log-line "opened .*nopages.pdb \\(0 pages\\)")
qr_screenshot_test(page_error
  ARGS ${test_documents}/badpage.pdb --window 1000x700 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 500,300,f4f3ef --ink 48,172,340,192,f4f3ef --log-line "page 0: cannot be decoded: ")

# The same run twice gives the same pixels.
qr_screenshot_test(same_twice
  ARGS ${sample} --window 640x480 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --twice)

# The reading area alone, at the default size.
qr_screenshot_test(content_only
  ARGS ${sample} --content-only --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1280x800
         --pixel 640,400,ffffff --pixel 640,799,ffffff --pixel 0,799,ffffff --ink 48,28,400,60,ffffff)

# A document that cannot be opened: the capture shows why, and the run exits with 2.
qr_screenshot_test(missing_file
  ARGS @DIR@/missing.pdb --window 800x500 --screenshot @DIR@/shot.png
  CHECKS --exit 2 --stdout-line ${written}
         --stderr-line "error: cannot open @DIR@/missing.pdb: cannot read the file: No such file or directory"
         --png @DIR@/shot.png --size 800x500 --pixel 400,300,f4f3ef --ink 48,140,400,222,f4f3ef)

# An output folder that does not exist: nothing written, exit 1.
qr_screenshot_test(output_folder_missing
  ARGS ${sample} --window 800x500 --screenshot @DIR@/no-such-folder/shot.png
  CHECKS --exit 1 --no-png @DIR@/no-such-folder/shot.png
         --stderr-line "error: screenshot not written: @DIR@/no-such-folder/shot.png: No such file or directory")

# A window no renderer can draw: refused, never a crash.
qr_screenshot_test(window_too_large
  ARGS ${sample} --window 60000x60000 --screenshot @DIR@/shot.png
  CHECKS --exit 1 --no-png @DIR@/shot.png
         --stderr-line "error: screenshot not written: the window is too large to capture: 60000x60000 pixels, at most 16384 on a side")

# A display at 150 %: the window and the file keep the asked size, one point per pixel.
qr_screenshot_test(scaled_display DPI 144
  ARGS --window 1000x800 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x800
         --pixel 500,300,f4f3ef ${light_bar},f4f3ef --ink 48,140,520,172,f4f3ef)

# The GPU renderer unavailable: one warning, one retry with OpenGL, which draws the window.
qr_screenshot_test(no_gpu_backend ENV TK_GPU_BACKENDS=none
  ARGS ${sample} --window 800x500 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written}
         --stderr-like "warning: GPU renderer unavailable \\(no usable back end among none\\)\\x3b retrying with OpenGL"
         --log-line "renderer: .* \\(OpenGL\\)$" --png @DIR@/shot.png --size 800x500 --pixel 400,400,ffffff)
qr_screenshot_test(no_glx NO_GLX
  ARGS ${sample} --window 800x500 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written}
         --stderr-like "warning: GPU renderer unavailable \\(no usable back end: GLX: .*\\)\\x3b retrying with OpenGL"
         --log-line "renderer: .* \\(OpenGL\\)$" --png @DIR@/shot.png --size 800x500 --pixel 400,400,ffffff)

# --settings is read (its dark theme shows) and never written.
qr_screenshot_test(settings_read_not_written
  ARGS --window 800x500 --settings @DIR@/settings.txt --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written}
         --untouched-file "@DIR@/settings.txt=quorvin-reader-settings 1\ntheme dark\n"
         --png @DIR@/shot.png --pixel 400,300,141517)
# Without --settings not even the user's own file is read.
qr_screenshot_test(default_settings_unread
  ARGS --window 800x500 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written}
         --untouched-file "@DIR@/appdata/Quorvin Reader/quorvin-reader-settings.txt=quorvin-reader-settings 1\ntheme dark\n"
         --png @DIR@/shot.png --pixel 400,300,f4f3ef)

# Each menu opened by --open-menu on the first frame, without and with a document, light
# and dark: the menu bar above the toolbar (its column at 700 clear of the titles), the
# reading area below them,
# the open title highlighted and no other, the menu's own fill in its left margin and
# its first line's shortcut on the right. Fichier's menu starts at 12, Édition's at 75...
set(menu_keys fichier edition signets affichage outils fenetre aide)
set(menu_lefts 12 75 140 208 290 348 417)
foreach(i RANGE 6)
  list(GET menu_keys ${i} key)
  list(GET menu_lefts ${i} left)
  math(EXPR title "${left} + 3")
  math(EXPR margin "${left} + 4")
  math(EXPR shortcut_from "${left} + 150")
  math(EXPR shortcut_to "${left} + 240")
  if(i EQUAL 0)
    set(other 421)  # Aide's title
  else()
    set(other 15)   # Fichier's title
  endif()
  foreach(theme light dark)
    if(theme STREQUAL light)
      set(flags)
      set(bar ffffff)
      set(border e2e0da)
      set(open_title e2f0ec)
      set(reading_empty f4f3ef)
      set(reading_page ffffff)
    else()
      set(flags --dark)
      set(bar 1b1d20)
      set(border 2e3136)
      set(open_title 1d3631)
      set(reading_empty 141517)
      set(reading_page 1f2124)
    endif()
    foreach(doc none sample)
      if(doc STREQUAL none)
        set(args)
        set(reading ${reading_empty})
      else()
        set(args ${sample})
        set(reading ${reading_page})
      endif()
      qr_screenshot_test(menu_${key}_${doc}_${theme}
        ARGS ${args} --window 1000x700 ${flags} --open-menu ${key} --screenshot @DIR@/shot.png
        CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
               --top-bar 700,${bar},${border},${bar} --pixel 990,400,${reading}
               --pixel ${title},15,${open_title} --pixel ${other},15,${bar}
               --pixel ${margin},50,${bar} --ink ${shortcut_from},33,${shortcut_to},58,${bar})
    endforeach()
  endforeach()
endforeach()

# Full-screen reading on the last page: no menu bar or status bar, and the overlay at the
# top: its border, its fill, the page counter and the accent of its exit button.
qr_screenshot_test(fullscreen
  ARGS ${QR_RICH_DOCUMENT} --page 2 --window 1000x700 --fullscreen --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 900,29,ffffff --pixel 500,695,ffffff --pixel 500,10,e2e0da --pixel 287,30,ffffff
         --pixel 498,30,e2f0ec --ink 320,18,440,42,ffffff)
qr_screenshot_test(fullscreen_dark
  ARGS ${QR_RICH_DOCUMENT} --page 2 --window 1000x700 --dark --fullscreen --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 900,29,1f2124 --pixel 500,695,1f2124 --pixel 500,10,2e3136 --pixel 287,30,1b1d20
         --pixel 498,30,1d3631 --ink 320,18,440,42,1b1d20)

# A text file converted on opening: accents, tabs, a long line that wraps and an emoji, on
# the page background under the toolbar's two rows, light and dark. Lines start at the left edge.
set(converted_text ${CMAKE_SOURCE_DIR}/testdata/text/converted.txt)
qr_screenshot_test(converted_text
  ARGS ${converted_text} --window 1000x700 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 900,600,ffffff --pixel 900,400,ffffff ${light_bar},ffffff --ink 284,144,340,158,ffffff
         --ink 284,215,1000,265,ffffff
         --log-line "opened .*converted.txt \\(1 pages\\)")
qr_screenshot_test(converted_text_dark
  ARGS ${converted_text} --window 1000x700 --dark --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 900,600,1f2124 --pixel 900,400,1f2124 ${dark_bar},1f2124 --ink 284,144,340,158,1f2124
         --ink 284,215,1000,265,1f2124)

# An HTML page converted on opening with its linked sheet: headings, bold, italic, code, a
# link and a preformatted block: the heading, the larger paragraph, the link and the block
# hold ink; the link's text is drawn in the link colour 2040a0 on the light page and in the
# dark theme's text colour on the dark one.
set(styled_page ${CMAKE_SOURCE_DIR}/testdata/html/styled/page.html)
qr_screenshot_test(converted_html
  ARGS ${styled_page} --window 1000x700 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 900,600,ffffff ${light_bar},ffffff --ink 284,144,490,172,ffffff --ink 284,232,770,258,ffffff
         --ink 284,316,480,348,ffffff --colour 329,284,537,302,2040a0,0
         --log-line "opened .*page.html \\(1 pages\\)")
qr_screenshot_test(converted_html_dark
  ARGS ${styled_page} --window 1000x700 --dark --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 900,600,1f2124 ${dark_bar},1f2124 --ink 284,144,490,172,1f2124 --ink 284,232,770,258,1f2124
         --ink 284,316,480,348,1f2124 --colour 329,284,537,302,e8e6e1,0)

# The toolbar on one row (1280 wide) and on two (900 wide), light and dark: the logo's
# accent, the history group's border, the toolbar's fill and its border over the page,
# the status bar's fill.
foreach(theme light dark)
  if(theme STREQUAL light)
    set(flags)
    set(surface ffffff)
    set(border e2e0da)
    set(accent 0e6b5c)
    set(page ffffff)
  else()
    set(flags --dark)
    set(surface 1b1d20)
    set(border 2e3136)
    set(accent 5cc9b2)
    set(page 1f2124)
  endif()
  qr_screenshot_test(toolbar_one_row_${theme}
    ARGS ${QR_RICH_DOCUMENT} --window 1280x800 ${flags} --screenshot @DIR@/shot.png
    CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1280x800
           --pixel 28,57,${accent} --pixel 181,60,${border} --pixel 600,45,${surface}
           --pixel 640,89,${border} --pixel 640,90,${page} --bottom-bar 640,${surface},${border},${page}
           --ink 52,50,170,70,${surface} --ink 1140,42,1264,78,${surface})
  qr_screenshot_test(toolbar_two_rows_${theme}
    ARGS ${QR_RICH_DOCUMENT} --window 900x700 ${flags} --screenshot @DIR@/shot.png
    CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 900x700
           --pixel 28,57,${accent} --pixel 181,60,${border} --pixel 100,112,${surface} --pixel 600,45,${surface}
           --pixel 450,141,${border} --pixel 450,142,${page} --bottom-bar 450,${surface},${border},${page}
           --ink 760,94,884,130,${surface})
endforeach()

# The information window, each kind, over the shown document.
qr_screenshot_test(dialog_info
  ARGS ${QR_RICH_DOCUMENT} --window 1000x700 --dialog info --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --ink 300,300,700,400,ffffff)
qr_screenshot_test(dialog_shortcuts
  ARGS --window 1000x700 --dialog shortcuts --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --ink 220,120,480,560,ffffff --ink 490,120,760,560,ffffff)
qr_screenshot_test(dialog_about
  ARGS --window 1000x700 --dialog about --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --ink 400,250,600,450,ffffff)
# The options window over the sample: its groups filled with the surface colour inside a
# border line (the left edge of "Police", the top of "Affichage"), the font sample in the
# inset colour under its own border, and the groups' texts.
qr_screenshot_test(options_dialog
  ARGS ${sample} --window 1000x700 --dialog options --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 269,300,e2e0da --pixel 275,300,ffffff --pixel 400,157,e2e0da --pixel 400,170,ffffff
         --pixel 290,380,ffffff --pixel 290,405,e2e0da --ink 280,160,720,240,ffffff)
qr_screenshot_test(options_dialog_dark
  ARGS ${sample} --window 1000x700 --dark --dialog options --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 269,300,2e3136 --pixel 275,300,1b1d20 --pixel 400,157,2e3136 --pixel 400,170,1b1d20
         --pixel 290,380,1f2124 --pixel 290,405,2e3136 --ink 280,160,720,240,1b1d20)

# The .pdb association proposal, centred: its three notes above its row of buttons.
qr_screenshot_test(dialog_assoc
  ARGS --window 1000x700 --dialog assoc --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --ink 310,290,690,360,ffffff --ink 310,370,690,410,ffffff)
qr_screenshot_test(dialog_assoc_dark
  ARGS --window 1000x700 --dark --dialog assoc --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --ink 310,290,690,360,1b1d20 --ink 310,370,690,410,1b1d20)

# --path to a page whose anchor is missing: the page is shown (the same pixels as --page 1),
# the notice (right of the search status) says what is missing, and the run ends with 2 after its capture.
set(named ${test_documents}/named.pdb)
qr_screenshot_test(named_second_page
  ARGS ${named} --window 1000x700 --page 1 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700 --ink 284,144,680,180,ffffff)
qr_screenshot_test(path_missing_anchor
  ARGS ${named} --window 1000x700 --path "chapitre.html#nulle-part" --screenshot @DIR@/shot.png
  CHECKS --exit 2 --stdout-line ${written}
         --stderr-line "error: --path chapitre.html#nulle-part : ancre « nulle-part » absente de chapitre.html"
         --png @DIR@/shot.png --size 1000x700
         --shifted ${CMAKE_BINARY_DIR}/screenshots/named_second_page/shot.png,0,142,1000,660,0
         --ink 340,676,820,698,ffffff)
set_tests_properties(reader.screenshot.named_second_page PROPERTIES FIXTURES_SETUP named_second_page)
set_tests_properties(reader.screenshot.path_missing_anchor PROPERTIES FIXTURES_REQUIRED named_second_page)
# A document without page names; then two failed requests, of which only the first ends the
# run's output (the second is logged).
qr_screenshot_test(path_without_names
  ARGS ${QR_RICH_DOCUMENT} --window 800x500 --path index.html --screenshot @DIR@/shot.png
  CHECKS --exit 2 --stdout-line ${written}
         --stderr-line "error: --path index.html : le document n’exporte aucun nom de page (conversion sans « Export all »)"
         --png @DIR@/shot.png --size 800x500)
qr_screenshot_test(path_then_follow
  ARGS ${named} --window 800x500 --path absente.html --follow ailleurs.html --screenshot @DIR@/shot.png
  CHECKS --exit 2 --stdout-line ${written}
         --stderr-line "error: --path absente.html : page « absente.html » absente du document"
         --log-line "--follow ailleurs\\.html: aucun lien de la page ne mène à « ailleurs\\.html »"
         --png @DIR@/shot.png --size 800x500)
# --follow-link onto a web address: the link window at the centre of the screen, its border
# and title line, the prompt, the address in the accent colour and "Terminé", the page around
# it; onto an unresolved link: no window, the link's status text in the status bar.
set(links ${test_documents}/links.pdb)
foreach(theme light dark)
  if(theme STREQUAL light)
    set(flags)
    set(surface ffffff)
    set(border e2e0da)
    set(accent 0e6b5c)
    set(page ffffff)
    set(name follow_link_web)
  else()
    set(flags --dark)
    set(surface 1b1d20)
    set(border 2e3136)
    set(accent 5cc9b2)
    set(page 1f2124)
    set(name follow_link_web_dark)
  endif()
  qr_screenshot_test(${name}
    ARGS ${links} --window 1000x700 ${flags} --follow-link 0 --screenshot @DIR@/shot.png
    CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
           --pixel 318,350,${border} --pixel 681,350,${border} --pixel 500,311,${border} --pixel 400,360,${surface}
           --pixel 344,369,${accent} --pixel 500,500,${page} --ink 332,318,664,356,${surface}
           --ink 332,362,648,384,${surface} --ink 334,392,396,410,${surface}
           --log-line "link 0 of page 0: https://quorvin.example/aide/liens.html")
endforeach()
qr_screenshot_test(follow_link_unresolved
  ARGS ${links} --window 1000x700 --follow-link 1 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 318,350,ffffff --pixel 500,311,ffffff --ink 320,676,505,694,ffffff
         --log-line "link 1 of page 0: Lien non résolu \\(0x40000007\\)")
# An HTML page converted on opening: a bordered table with a caption, a row span and a
# column span, a nested table, a bulleted list inside a cell and an upper-roman list.
set(converted_tables ${CMAKE_SOURCE_DIR}/testdata/html/tables.html)
qr_screenshot_test(converted_tables
  ARGS ${converted_tables} --window 1000x700 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 900,600,ffffff ${light_bar},ffffff --ink 284,144,680,400,ffffff
         --log-line "opened .*tables.html \\(1 pages\\)")
qr_screenshot_test(converted_tables_dark
  ARGS ${converted_tables} --window 1000x700 --dark --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 900,600,1f2124 ${dark_bar},1f2124 --ink 284,144,680,400,1f2124)
# The side panel at the left, 280 points wide, below the two-row toolbar (142): its selected
# tab and its current row filled with the accent's soft tone, the page beside it.
qr_screenshot_test(side_panel_contents
  ARGS ${QR_RICH_DOCUMENT} --window 1000x700 --panel sommaire --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 110,160,e2f0ec --pixel 20,160,ffffff --pixel 14,215,e2f0ec --ink 20,205,260,240,e2f0ec
         --pixel 600,300,ffffff)
qr_screenshot_test(side_panel_contents_dark
  ARGS ${QR_RICH_DOCUMENT} --window 1000x700 --dark --panel sommaire --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 110,160,1d3631 --pixel 20,160,1b1d20 --pixel 14,215,1d3631 --ink 20,205,260,240,1d3631
         --pixel 600,300,1f2124)
# Without a document: the bookmarks tab's hint, and the add button drawn faint.
qr_screenshot_test(side_panel_bookmarks_empty
  ARGS --window 1000x700 --panel signets --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 20,171,e2f0ec --ink 20,200,260,230,ffffff --ink 40,618,240,658,ffffff --pixel 600,300,f4f3ef)
qr_screenshot_test(side_panel_bookmarks_empty_dark
  ARGS --window 1000x700 --dark --panel signets --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 20,171,1d3631 --ink 20,200,260,230,1b1d20 --ink 40,618,240,658,1b1d20 --pixel 600,300,141517)
# The recent files of a --settings file, the shown document's row current.
qr_screenshot_test(side_panel_recents
  ARGS ${QR_RICH_DOCUMENT} --window 1000x700 --settings @DIR@/settings.txt --panel recents --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written}
         --untouched-file "@DIR@/settings.txt=quorvin-reader-settings 1\nrecent /nulle/part/perdu.pdb\nrecent ${QR_RICH_DOCUMENT}\n"
         --png @DIR@/shot.png --size 1000x700 --pixel 190,171,e2f0ec --pixel 14,215,e2f0ec --ink 20,250,260,290,ffffff)
qr_screenshot_test(side_panel_recents_dark
  ARGS ${QR_RICH_DOCUMENT} --window 1000x700 --dark --settings @DIR@/settings.txt --panel recents --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written}
         --untouched-file "@DIR@/settings.txt=quorvin-reader-settings 1\nrecent /nulle/part/perdu.pdb\nrecent ${QR_RICH_DOCUMENT}\n"
         --png @DIR@/shot.png --size 1000x700 --pixel 190,171,1d3631 --pixel 14,215,1d3631 --ink 20,250,260,290,1b1d20)
# Bookmarks of the bundled sample, from a settings file written when the tests run (its key
# holds the sample's size and time): the first row, at the reading position, is the current one,
# the others have no fill; with a document the add button's text takes the accent.
set(sample_bookmarks ${CMAKE_BINARY_DIR}/screenshots/sample-bookmarks/settings.txt)
add_test(NAME reader.screenshot.sample_bookmarks_settings
  COMMAND ${CMAKE_COMMAND} -DDOCUMENT=${sample} -DOUT=${sample_bookmarks}
          -P ${CMAKE_CURRENT_LIST_DIR}/bookmark_settings.cmake)
set_tests_properties(reader.screenshot.sample_bookmarks_settings PROPERTIES
  FIXTURES_SETUP sample_bookmarks LABELS "reader;gui")
qr_screenshot_test(side_panel_bookmarks
  ARGS ${sample} --window 1000x700 --settings ${sample_bookmarks} --panel signets --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 20,171,e2f0ec --pixel 14,215,e2f0ec --ink 20,205,260,240,e2f0ec
         --pixel 14,280,ffffff --ink 20,262,260,310,ffffff --colour 60,628,220,648,0e6b5c)
qr_screenshot_test(side_panel_bookmarks_dark
  ARGS ${sample} --window 1000x700 --dark --settings ${sample_bookmarks} --panel signets --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --pixel 20,171,1d3631 --pixel 14,215,1d3631 --ink 20,205,260,240,1d3631
         --pixel 14,280,1b1d20 --ink 20,262,260,310,1b1d20 --colour 60,628,220,648,5cc9b2)
set_tests_properties(reader.screenshot.side_panel_bookmarks reader.screenshot.side_panel_bookmarks_dark PROPERTIES
  FIXTURES_REQUIRED sample_bookmarks)
# The full HTML page, converted on opening with its sheet and four pictures: each picture's
# colours come through exactly (BMP red and white, the PNG's blue and yellow, the GIF's green
# with its transparent field replaced by the paragraph's background ffffcc), the JPEG's
# gradient near its source; the pictures keep their colours in both themes. The link in
# 2040a0 on the light page, in the dark theme's text colour on the dark one. The bundled
# copy under samples/ must open the same way.
set(full_page ${CMAKE_SOURCE_DIR}/testdata/html/full/page.html)
set(full_pictures --pixel 300,285,ff0000 --pixel 300,296,ffffff --pixel 430,285,0033cc --pixel 448,297,ffcc00
    --pixel 384,297,009900 --pixel 360,280,ffffcc --colour 496,292,505,302,407880,12)
qr_screenshot_test(full_page
  ARGS ${full_page} --window 1000x700 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         ${full_pictures} --pixel 600,297,ffffcc --pixel 900,600,ffffff ${light_bar},ffffff
         --ink 284,144,640,172,ffffff --ink 284,375,420,470,ffffff --ink 284,520,520,660,ffffff
         --colour 617,244,735,262,2040a0,0 --log-line "opened .*page.html \\(1 pages\\)")
qr_screenshot_test(full_page_dark
  ARGS ${full_page} --window 1000x700 --dark --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         ${full_pictures} --pixel 900,600,1f2124 ${dark_bar},1f2124
         --ink 284,144,640,172,1f2124 --ink 284,375,420,470,1f2124 --ink 284,520,520,660,1f2124
         --colour 617,244,735,262,e8e6e1,0 --no-colour 617,244,735,262,2040a0)
qr_screenshot_test(bundled_html_sample
  ARGS ${CMAKE_SOURCE_DIR}/samples/sample.html --window 1000x700 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         ${full_pictures} --colour 617,244,735,262,2040a0,0 --log-line "opened .*sample.html \\(1 pages\\)")
# Scrolled to its end: the last paragraph, centred and italic by the sheet, holds ink in the
# middle of the line and none at its left.
qr_screenshot_test(full_page_end
  ARGS ${full_page} --window 1000x700 --scroll 999999999 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --ink 540,632,730,658,ffffff --no-colour 284,632,520,658,000000,160)

# Text cases, with ClearType on (the build's fonts folder), each line holding ink. An index whose
# page numbers sit in right-aligned cells with a hanging indent as wide as their padding: every
# number ends at the column's right edge, the one-digit ones too ("7", "1"), so the left part of the
# column holds no text.
set(text_pages ${CMAKE_SOURCE_DIR}/testdata/regressions)
qr_screenshot_test(index_numbers_right
  ARGS ${text_pages}/right_aligned_index.html --window 1000x700 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --ink 698,190,712,206,ffffff --ink 698,276,712,291,ffffff --ink 690,309,712,324,ffffff
         --no-colour 380,190,695,206,000000,160 --no-colour 380,276,695,291,000000,160
         --no-colour 380,309,685,324,000000,160 ${cleartype_on} --log-line "opened .*index.html \\(1 pages\\)")
# A Hebrew, an Arabic and a mixed line: the Arabic letters in their joined forms, each in its own
# box, so the gap between its last two words stays clear.
qr_screenshot_test(right_to_left_lines
  ARGS ${text_pages}/right_to_left.html --window 1000x700 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --ink 284,188,420,206,ffffff --ink 284,218,500,244,ffffff --ink 284,252,730,272,ffffff
         --no-colour 466,212,470,248,000000,200 ${cleartype_on})
# Chinese, Japanese, Korean and symbols, drawn by GDI from the faces scripts/setup installs.
qr_screenshot_test(cjk_lines
  ARGS ${text_pages}/cjk.html --window 1000x700 --screenshot @DIR@/shot.png
  CHECKS --exit 0 --stdout-line ${written} --png @DIR@/shot.png --size 1000x700
         --ink 284,188,460,206,ffffff --ink 284,220,460,238,ffffff --ink 284,252,460,270,ffffff
         --ink 284,284,460,302,ffffff ${cleartype_on})
