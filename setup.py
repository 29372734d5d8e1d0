"""Builds the ostrel Python package with the project's CMake, for `pip install .`."""

import os
import pathlib
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self):
        super().__init__("ostrel._core", sources=[])


class CMakeBuild(build_ext):
    """Configures the whole project with only the library and the Python package switched on,
    and lays the built package where setuptools collects it."""

    def build_extension(self, ext):
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        package_dir = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve().parent
        options = [
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DOSTREL_BUILD_PYTHON=ON",
            "-DOSTREL_BUILD_TESTS=OFF",
            "-DOSTREL_BUILD_BENCHMARKS=OFF",
            "-DOSTREL_BUILD_EXAMPLES=OFF",
            "-DOSTREL_BUILD_TOOLS=OFF",
        ]
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja", *options],
                       check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "ostrel_python"],
                       check=True)
        built = build_dir / "python" / "ostrel"
        package_dir.mkdir(parents=True, exist_ok=True)
        for path in built.iterdir():
            (package_dir / path.name).write_bytes(path.read_bytes())


setup(
    packages=[],
    ext_modules=[CMakeExtension()],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
