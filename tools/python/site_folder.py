"""Prints the folder, relative to the installation prefix given as the argument, where this
Python finds modules: one of its site folders under the prefix (Debian's lib/python3/dist-packages
for /usr, the user site for ~/.local), otherwise the standard layout for a prefix of its own."""

import os
import site
import sys
import sysconfig

prefix = os.path.realpath(sys.argv[1])
for folder in site.getsitepackages() + [site.getusersitepackages()]:
    relative = os.path.relpath(os.path.realpath(folder), prefix)
    if relative.startswith("lib"):
        break
else:
    folder = sysconfig.get_path("platlib", "posix_prefix", {"base": prefix, "platbase": prefix})
    relative = os.path.relpath(folder, prefix)
print(relative)
