// Prints the data model of the running Java VM: "32" or "64", or an empty
// line when it cannot tell. Compiled at build time and embedded in the
// engine, which runs it to learn a runtime's architecture.
public class TestArch {
    public static void main(String[] args) {
        String model = System.getProperty("sun.arch.data.model");
        if ("32".equals(model) || "64".equals(model)) {
            System.out.println(model);
            return;
        }
        String arch = System.getProperty("os.arch");
        if ("x86".equals(arch) || "i386".equals(arch) || "i686".equals(arch)) {
            System.out.println("32");
        } else if ("x86_64".equals(arch) || "amd64".equals(arch)) {
            System.out.println("64");
        } else {
            System.out.println("");
        }
    }
}
