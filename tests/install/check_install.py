#!/usr/bin/python3
"""What `cmake --install` and `cpack` make of a build tree.

    check_install.py install CMAKE BUILD VERSION GUI
    check_install.py package CPACK BUILD VERSION

install: installs into a temporary prefix and checks that every file is where the install rules
put it (and nothing else is there), that the desktop entry validates and names the installed
program, icon and file type, that the file type's database builds from the entry for .scg files and
their first bytes, that the manual pages format without a warning, that the installed programs
answer --version without a display, and that the editor started without one says so in a line.
GUI is 1 when the build has the editor.

package: makes the Debian and the tar package in a temporary directory and checks their fields and
their files.
"""

import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

MIME_TYPE = "application/x-scarpwork-grid"
APP_ID = "io.github.scarpwork.scarpwork"
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

CLI_FILES = {
    "bin/scarpwork-cli",
    "share/man/man1/scarpwork-cli.1.gz",
    "share/doc/scarpwork/README.md",
    "share/doc/scarpwork/CHANGELOG.md",
    "share/doc/scarpwork/changelog.gz",
    "share/doc/scarpwork/copyright",
}
# Only in the Debian package.
DEBIAN_FILES = {
    "share/lintian/overrides/scarpwork",
}
EDITOR_FILES = {
    "bin/scarpwork",
    "share/man/man1/scarpwork.1.gz",
    "share/applications/%s.desktop" % APP_ID,
    "share/metainfo/%s.metainfo.xml" % APP_ID,
    "share/icons/hicolor/48x48/apps/scarpwork.png",
    "share/icons/hicolor/scalable/apps/scarpwork.svg",
    "share/mime/packages/scarpwork.xml",
}


def run(*command, env=None):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, env=env)


def linked_library_packages(programs):
    """The Debian packages that hold the shared libraries these programs link (their own NEEDED
    entries, not those of the libraries), found where ldd resolves them."""
    packages = set()
    for program in programs:
        dynamic, resolved = run("objdump", "-p", program), run("ldd", program)
        assert dynamic.returncode == 0 and resolved.returncode == 0, dynamic.stderr + resolved.stderr
        where = dict(re.findall(r"^\s*(\S+) => (/\S+)", resolved.stdout, re.M))
        # The dynamic loader, when a program names it, is listed by its path alone.
        where.update((os.path.basename(p), p) for p in re.findall(r"^\s*(/\S+) \(0x", resolved.stdout, re.M))
        for soname in re.findall(r"^\s*NEEDED\s+(\S+)$", dynamic.stdout, re.M):
            path = where[soname]
            # dpkg names a file by the path its package ships, with or without /usr on a merged /usr.
            real = os.path.realpath(path)
            candidates = [path, real] + [p[len("/usr"):] if p.startswith("/usr/") else "/usr" + p for p in (path, real)]
            for candidate in candidates:
                owner = run("dpkg-query", "-S", candidate)
                if owner.returncode == 0:
                    packages.add(owner.stdout.split(":", 1)[0])
                    break
            else:
                raise AssertionError("no package holds %s" % path)
    return packages


def files_under(root):
    found = set()
    for directory, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def gzip_header_problems(path):
    """What keeps a gzip file from being Debian's kind: best compression, no file name and no time
    in the header (so the same text always gives the same bytes)."""
    with open(path, "rb") as f:
        header = f.read(10)
    problems = []
    if header[:3] != b"\x1f\x8b\x08":
        return ["not gzip"]
    if header[3] & 0x08:
        problems.append("a file name in the header")
    if struct.unpack("<I", header[4:8])[0] != 0:
        problems.append("a time in the header")
    if header[8] != 2:
        problems.append("not the best compression")
    return problems


def qt_platform_plugins():
    """Qt's own folder of platform plugins."""
    result = run("qtpaths6", "--query", "QT_INSTALL_PLUGINS")
    return os.path.join(result.stdout.strip(), "platforms")


def qt_wayland_plugin_installed():
    """Whether Qt's Wayland platform plugin is among Qt's plugins (Debian's qt6-wayland)."""
    folder = qt_platform_plugins()
    return os.path.isdir(folder) and any("qwayland" in name for name in os.listdir(folder))


def without_qt_platform_plugins(command, empty):
    """The command, run where Qt's platform plugin folder shows as the empty folder given (a mount
    namespace of its own), or None where this user may not make one."""
    if run("unshare", "--mount", "true").returncode != 0:
        return None
    return ["unshare", "--mount", "sh", "-c", 'mount --bind "$1" "$2" && shift 2 && exec "$@"', "sh",
            empty, qt_platform_plugins(), *command]


def desktop_entry(path):
    """The keys of the [Desktop Entry] group."""
    keys = {}
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                keys[key.strip()] = value.strip()
    return keys


class Install(unittest.TestCase):
    cmake = build = version = None
    gui = True

    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="scarpwork-install-")
        result = run(cls.cmake, "--install", cls.build, "--prefix", cls.prefix)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_every_file_where_the_rules_say_and_nothing_else(self):
        expected = CLI_FILES | (EDITOR_FILES if self.gui else set())
        self.assertEqual(files_under(self.prefix), expected)
        for program in ("scarpwork", "scarpwork-cli") if self.gui else ("scarpwork-cli",):
            self.assertTrue(os.access(self.path("bin/" + program), os.X_OK), program)

    def test_installed_programs_answer_version_without_a_display(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        programs = [("scarpwork-cli", "--version", "scarpwork-cli %s\n" % self.version)]
        if self.gui:
            programs += [("scarpwork", "--version", "scarpwork %s\n" % self.version),
                         ("scarpwork", "--help", None)]
        for program, option, expected in programs:
            with self.subTest(program=program, option=option):
                result = run(self.path("bin/" + program), option, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                if expected:
                    self.assertEqual(result.stdout, expected)
                else:
                    self.assertTrue(result.stdout.startswith("usage: scarpwork [GRID.scg]\n"), result.stdout)

    def editor_environment(self, **variables):
        """The environment with no display of the caller's, a runtime folder of its own (where a
        Wayland display's socket would be) and the variables given."""
        runtime = tempfile.mkdtemp(prefix="scarpwork-runtime-")
        self.addCleanup(shutil.rmtree, runtime, True)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")}
        env.update(XDG_RUNTIME_DIR=runtime, **variables)
        return env

    def test_installed_editor_without_a_display_it_can_open_says_so_in_one_line(self):
        if not self.gui:
            self.skipTest("no editor in this build")
        # Qt would abort in each: no display; a DISPLAY that names no server (left over from another
        # session); a Wayland display without Qt's Wayland plugin or without a compositor, alone or
        # with an X display that in turn does not answer.
        fake_wayland = "scarpwork-test-no-compositor"
        editor = [self.path("bin/scarpwork"), "hill.scg"]
        no_plugin = "scarpwork: Qt's Wayland plugin is not installed (Debian package qt6-wayland)"
        no_compositor = "scarpwork: cannot connect to Wayland display %s;" % fake_wayland
        # A plugin folder with a file by the Wayland plugin's name: the plugin counts as installed.
        plugins = tempfile.mkdtemp(prefix="scarpwork-plugins-")
        self.addCleanup(shutil.rmtree, plugins, True)
        os.makedirs(os.path.join(plugins, "platforms"))
        open(os.path.join(plugins, "platforms", "libqwayland-generic.so"), "wb").close()
        cases = [({}, editor, "scarpwork: no display"),
                 ({"DISPLAY": ":65529"}, editor, "scarpwork: cannot open display :65529;"),
                 ({"WAYLAND_DISPLAY": fake_wayland}, editor,
                  no_compositor if qt_wayland_plugin_installed() else no_plugin),
                 ({"WAYLAND_DISPLAY": fake_wayland, "QT_PLUGIN_PATH": plugins}, editor, no_compositor),
                 ({"WAYLAND_DISPLAY": fake_wayland, "XDG_SESSION_TYPE": "wayland", "DISPLAY": ":65529"}, editor,
                  "scarpwork: cannot open display :65529;")]
        if qt_wayland_plugin_installed():
            # With qt6-wayland installed, the missing plugin all the same: Qt's plugin folder hidden.
            empty = tempfile.mkdtemp(prefix="scarpwork-no-plugins-")
            self.addCleanup(shutil.rmtree, empty, True)
            hidden = without_qt_platform_plugins(editor, empty)
            if hidden:
                cases.append(({"WAYLAND_DISPLAY": fake_wayland}, hidden, no_plugin))
        for variables, command, first_words in cases:
            with self.subTest(variables=variables, command=command[0]):
                result = run(*command, env=self.editor_environment(**variables))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertTrue(result.stderr.startswith(first_words), result.stderr)
                self.assertIn("xvfb-run -a scarpwork", result.stderr)

    def test_installed_editor_on_a_wayland_display_it_cannot_use_starts_on_x11(self):
        if not self.gui:
            self.skipTest("no editor in this build")
        if not shutil.which("Xvfb") or not shutil.which("xdotool"):
            self.skipTest("no Xvfb or xdotool")
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.addCleanup(xvfb.wait)
        self.addCleanup(xvfb.kill)
        with os.fdopen(read_end, "rb") as pipe:
            display = ":" + pipe.readline().decode().strip()
        home = tempfile.mkdtemp(prefix="scarpwork-home-")
        self.addCleanup(shutil.rmtree, home, True)
        env = self.editor_environment(DISPLAY=display, WAYLAND_DISPLAY="scarpwork-test-no-compositor",
                                      XDG_SESSION_TYPE="wayland", HOME=home, LC_ALL="C.UTF-8")
        editor = subprocess.Popen([self.path("bin/scarpwork")], env=env, cwd=home, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        self.addCleanup(editor.wait)
        self.addCleanup(editor.kill)
        # The editor greets with its Welcome box, on the X server.
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Welcome$"],
                               env={**os.environ, "DISPLAY": display}, capture_output=True, text=True, timeout=30)
        self.assertEqual(editor.poll(), None, editor.communicate()[1] if editor.poll() is not None else "")
        self.assertTrue(found.stdout.strip(), found.stderr)
        editor.kill()
        _, errors = editor.communicate()
        self.assertNotIn("wayland", errors.lower())  # Qt was not left to try the plugin and warn

    def test_manual_pages_are_compressed_format_cleanly_and_carry_the_version(self):
        pages = ["scarpwork-cli"] + (["scarpwork"] if self.gui else [])
        for page in pages:
            with self.subTest(page=page):
                path = self.path("share/man/man1/%s.1.gz" % page)
                self.assertEqual(gzip_header_problems(path), [])
                with gzip.open(path, "rt", encoding="utf-8") as f:
                    text = f.read()
                result = subprocess.run(["groff", "-man", "-ww", "-z"], input=text, capture_output=True, text=True,
                                        timeout=60, env={**os.environ, "LC_ALL": "C.UTF-8"})
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                title = text.split("\n", 1)[0]
                self.assertTrue(title.startswith(".TH %s 1 " % page.upper()), title)
                self.assertIn("ScarpWork %s" % self.version, title)

    def test_changelog_is_the_markdown_one_in_debian_form(self):
        path = self.path("share/doc/scarpwork/changelog.gz")
        self.assertEqual(gzip_header_problems(path), [])
        with gzip.open(path, "rt", encoding="utf-8") as f:
            lines = f.read().split("\n")
        self.assertRegex(lines[0], r"^scarpwork \(%s\) (UNRELEASED|unstable); urgency=medium$" % self.version)
        self.assertRegex(lines[-2], r"^ -- ScarpWork developers <>  \w{3}, \d{1,2} \w{3} \d{4} \d\d:\d\d:\d\d \+0000$")
        self.assertEqual(lines[-1], "")
        body = lines[1:-2]
        self.assertTrue(all(line == "" or line.startswith(("  * ", "    ")) for line in body), body)
        self.assertTrue(all(len(line) <= 80 for line in body))
        # Every word of the markdown file's first version, in the order written there.
        with open(self.path("share/doc/scarpwork/CHANGELOG.md"), encoding="utf-8") as f:
            markdown = f.read().split("\n## ")[1].split("\n", 1)[1]
        words = lambda text: [w for w in text.split() if w not in ("-", "*")]
        self.assertEqual(words("\n".join(body)), words(markdown))

    def test_copyright_is_the_licence_in_debian_form(self):
        with open(self.path("share/doc/scarpwork/copyright"), encoding="utf-8") as f:
            copyright = f.read()
        self.assertTrue(copyright.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nFiles: *\nCopyright: 2026 ScarpWork developers\nLicense: Expat\n", copyright)
        licence = copyright.split("\n\nLicense: Expat\n", 1)[1]
        # The text of LICENSE below its title and copyright line, each line indented, " ." between paragraphs.
        with open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as f:
            original = f.read().split("\n\n", 2)[2].strip()
        self.assertEqual(licence, "".join(" %s\n" % (line or ".") for line in original.split("\n")))

    def test_desktop_entry_validates_and_names_what_is_installed(self):
        if not self.gui:
            self.skipTest("no editor in this build")
        entry = self.path("share/applications/%s.desktop" % APP_ID)
        result = run("desktop-file-validate", entry)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        keys = desktop_entry(entry)
        self.assertEqual(keys["Type"], "Application")
        self.assertEqual(keys["Exec"], "scarpwork %f")
        self.assertEqual(keys["StartupWMClass"], "ScarpWork")
        self.assertIn(MIME_TYPE, keys["MimeType"].split(";"))
        self.assertTrue(os.path.exists(self.path("bin/" + keys["Exec"].split()[0])))
        self.assertTrue(os.path.exists(self.path("share/icons/hicolor/48x48/apps/%s.png" % keys["Icon"])))

    def test_metainfo_names_the_desktop_entry_programs_file_type_and_version(self):
        if not self.gui:
            self.skipTest("no editor in this build")
        root = ElementTree.parse(self.path("share/metainfo/%s.metainfo.xml" % APP_ID)).getroot()
        self.assertEqual((root.tag, root.get("type")), ("component", "desktop-application"))
        self.assertEqual(root.findtext("id"), APP_ID)
        launchable = root.findtext("launchable[@type='desktop-id']")
        self.assertTrue(os.path.exists(self.path("share/applications/" + launchable)), launchable)
        self.assertEqual(root.findtext("project_license"), "MIT")
        self.assertTrue(root.findtext("summary"))
        self.assertGreaterEqual(len(root.findall("description/p")), 1)
        self.assertEqual(root.find("content_rating").get("type"), "oars-1.1")
        binaries = [b.text for b in root.findall("provides/binary")]
        self.assertEqual(sorted(binaries), ["scarpwork", "scarpwork-cli"])
        for binary in binaries:
            self.assertTrue(os.access(self.path("bin/" + binary), os.X_OK), binary)
        self.assertEqual([m.text for m in root.findall("provides/mediatype")], [MIME_TYPE])
        releases = root.findall("releases/release")
        self.assertEqual(releases[0].get("version"), self.version)
        self.assertRegex(releases[0].get("date"), r"^\d{4}-\d{2}-\d{2}$")
        # The screenshot is one of the README's, at the place the project is published.
        image = root.findtext("screenshots/screenshot[@type='default']/image")
        self.assertTrue(image.startswith("https://"), image)
        self.assertTrue(os.path.exists(os.path.join(SOURCE_DIR, "docs", "screenshots", os.path.basename(image))))

    def test_appstream_validates_the_metainfo_and_the_tree(self):
        if not self.gui:
            self.skipTest("no editor in this build")
        if not shutil.which("appstreamcli"):
            self.skipTest("appstreamcli is not installed")
        for command in (("validate", "--no-net", self.path("share/metainfo/%s.metainfo.xml" % APP_ID)),
                        ("validate-tree", "--no-net", self.prefix)):
            with self.subTest(command=command[0]):
                result = run("appstreamcli", *command)
                problems = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
                self.assertEqual((result.returncode, problems), (0, []), result.stdout + result.stderr)

    def test_icons_are_a_48_pixel_png_and_an_svg(self):
        if not self.gui:
            self.skipTest("no editor in this build")
        with open(self.path("share/icons/hicolor/48x48/apps/scarpwork.png"), "rb") as f:
            header = f.read(24)
        self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(header[12:16], b"IHDR")
        self.assertEqual(struct.unpack(">II", header[16:24]), (48, 48))
        root = ElementTree.parse(self.path("share/icons/hicolor/scalable/apps/scarpwork.svg")).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertEqual(root.get("viewBox"), "0 0 48 48")

    def test_file_type_database_knows_scg_by_name_and_by_first_bytes(self):
        if not self.gui:
            self.skipTest("no editor in this build")
        database = tempfile.mkdtemp(prefix="scarpwork-mime-")
        self.addCleanup(shutil.rmtree, database, True)
        shutil.copytree(self.path("share/mime"), database, dirs_exist_ok=True)
        result = run("update-mime-database", "-V", database)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("rror", result.stderr)
        self.assertNotIn("arning", result.stderr)
        with open(os.path.join(database, "globs2"), encoding="utf-8") as f:
            self.assertIn(":%s:*.scg" % MIME_TYPE, f.read())
        with open(os.path.join(database, "magic"), "rb") as f:
            magic = f.read()
        # A section [priority:type], then ">offset=" and the value's length as two bytes, then the value.
        self.assertIn(("[50:%s]\n>0=\x00\x03HF1" % MIME_TYPE).encode(), magic)
        self.assertTrue(os.path.exists(os.path.join(database, MIME_TYPE + ".xml")))


class Package(unittest.TestCase):
    cpack = build = version = None

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="scarpwork-package-")
        result = run(cls.cpack, "-G", "DEB;TGZ", "--config", os.path.join(cls.build, "CPackConfig.cmake"),
                     "-B", cls.directory)
        if result.returncode != 0:
            raise AssertionError("cpack failed:\n" + result.stdout + result.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory, ignore_errors=True)

    def test_debian_package_declares_itself_and_its_dependencies(self):
        deb = os.path.join(self.directory, "scarpwork_%s_amd64.deb" % self.version)
        self.assertTrue(os.path.exists(deb), os.listdir(self.directory))
        fields = {}
        for name in ("Package", "Version", "Architecture", "Section", "Depends", "Recommends", "Maintainer",
                     "Description"):
            result = run("dpkg-deb", "--field", deb, name)
            self.assertEqual(result.returncode, 0, result.stderr)
            fields[name] = result.stdout.strip()
        self.assertEqual(fields["Package"], "scarpwork")
        self.assertEqual(fields["Version"], self.version)
        self.assertEqual(fields["Architecture"], "amd64")
        self.assertEqual(fields["Section"], "graphics")
        depends = [d.strip().split()[0] for d in fields["Depends"].split(",")]
        # Found in the binaries by dpkg-shlibdeps, and the window-system plugins Qt loads at run time.
        for package in ("libc6", "libqt6widgets6", "libqt6gui6", "libopengl0", "libglu1-mesa", "qt6-qpa-plugins"):
            self.assertIn(package, depends)
        # The batch tool reads elevation rasters through GDAL.
        self.assertTrue(any(re.fullmatch(r"libgdal\d+", d) for d in depends), depends)
        self.assertNotIn("libosmesa6", depends)  # the tests' software GL stays out of the program
        # Nothing more: the packages of the libraries the two programs load, and Qt's plugins.
        programs = [os.path.join(self.build, name) for name in ("scarpwork", "scarpwork-cli")]
        self.assertEqual(set(depends), linked_library_packages(programs) | {"qt6-qpa-plugins"})
        self.assertEqual(fields["Recommends"], "qt6-wayland")
        self.assertTrue(fields["Description"])
        listing = run("dpkg-deb", "--contents", deb)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        paths = {line.split()[-1] for line in listing.stdout.splitlines()}
        self.assertEqual({p[len("./usr/"):] for p in paths if not p.endswith("/")},
                         CLI_FILES | EDITOR_FILES | DEBIAN_FILES)

    def test_lintian_finds_no_error_or_warning(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed")
        deb = os.path.join(self.directory, "scarpwork_%s_amd64.deb" % self.version)
        result = run("lintian", "-EvIL", "+pedantic", "--fail-on", "error,warning", deb)
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "P:", "X:")]
        self.assertEqual((result.returncode, tags), (0, []), result.stdout + result.stderr)

    def test_tar_package_holds_the_same_files(self):
        name = "scarpwork-%s-Linux" % self.version
        with tarfile.open(os.path.join(self.directory, name + ".tar.gz")) as archive:
            members = {m.name for m in archive.getmembers() if m.isfile()}
        self.assertEqual(members, {name + "/" + relative for relative in CLI_FILES | EDITOR_FILES})


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "install":
        Install.cmake, Install.build, Install.version, gui = sys.argv[2:6]
        Install.gui = gui in ("1", "ON", "TRUE")
        case = Install
    else:
        Package.cpack, Package.build, Package.version = sys.argv[2:5]
        case = Package
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(case)
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
