#include <windows.h>
#include <d3d11.h>
#include <d3dcompiler.h>

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <cstdio>
#include <string>

#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "shell/renderer.h"

namespace {

// A DLL from the system folder only: one of the same name beside the executable (or in
// the current folder) must not be picked up.
HMODULE load_system_dll(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n + 1 + wcslen(name) >= MAX_PATH) return nullptr;
  path[n] = L'\\';
  wcscpy(path + n + 1, name);
  return LoadLibraryW(path);
}

std::string hresult_text(const char* what, HRESULT hr) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(hr));
  return std::string(what) + " (HRESULT " + hex + ")";
}

// The shader compiler, found when the toolkit's backend first compiles its shaders.
// d3dcompiler_47.dll is part of Windows 8.1 and later, and of Windows 7 SP1 with its
// updates; without it the backend's set-up fails and the next renderer is tried.
HMODULE g_compiler = nullptr;
pD3DCompile g_compile = nullptr;

}  // namespace

// The backend calls D3DCompile by name; this definition stands in for the import
// library, which would make d3dcompiler_47.dll a load-time dependency of the executable.
extern "C" HRESULT WINAPI D3DCompile(const void* data, SIZE_T data_size, const char* filename,
                                     const D3D_SHADER_MACRO* defines, ID3DInclude* include, const char* entrypoint,
                                     const char* target, UINT sflags, UINT eflags, ID3DBlob** shader,
                                     ID3DBlob** error_messages) {
  if (!g_compile) return E_NOTIMPL;
  return g_compile(data, data_size, filename, defines, include, entrypoint, target, sflags, eflags, shader,
                   error_messages);
}

namespace vexlo {
namespace {

template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

class Direct3D11Renderer final : public Renderer {
 public:
  Direct3D11Renderer(HMODULE d3d11, GLFWwindow* window) : d3d11_(d3d11), window_(window) {}
  Direct3D11Renderer(const Direct3D11Renderer&) = delete;
  Direct3D11Renderer& operator=(const Direct3D11Renderer&) = delete;

  // d3d11.dll stays loaded: the driver underneath may still run threads of its own after the
  // last release (Wine's command stream does), and unloading it under them ends the process.
  ~Direct3D11Renderer() override {
    if (backend_) ImGui_ImplDX11_Shutdown();
    if (context_) {
      context_->ClearState();
      context_->Flush();
    }
    release(target_);
    release(swap_chain_);
    release(context_);
    release(device_);
  }

  bool start(D3DDriver driver, std::string& error) {
    using Create = decltype(&D3D11CreateDeviceAndSwapChain);
    auto create =
        reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(d3d11_, "D3D11CreateDeviceAndSwapChain")));
    if (!create) {
      error = "d3d11.dll has no D3D11CreateDeviceAndSwapChain";
      return false;
    }
    glfwGetFramebufferSize(window_, &width_, &height_);
    DXGI_SWAP_CHAIN_DESC sd{};
    // The blt model: flip models need Windows 8 or 10.
    sd.BufferCount = 2;
    sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    sd.OutputWindow = glfwGetWin32Window(window_);
    sd.SampleDesc.Count = 1;
    sd.Windowed = TRUE;
    sd.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    // The toolkit's shaders are shader model 4.0: feature level 10_0 is enough.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL got{};
    const D3D_DRIVER_TYPE type = driver == D3DDriver::Hardware ? D3D_DRIVER_TYPE_HARDWARE : D3D_DRIVER_TYPE_WARP;
    HRESULT hr = create(nullptr, type, nullptr, 0, levels, static_cast<UINT>(std::size(levels)), D3D11_SDK_VERSION, &sd,
                        &swap_chain_, &device_, &got, &context_);
    if (FAILED(hr)) {
      error = hresult_text("cannot create the device", hr);
      return false;
    }
    if (!make_target(error)) return false;
    if (!g_compiler) {
      g_compiler = load_system_dll(L"d3dcompiler_47.dll");
      if (g_compiler)
        g_compile = reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(GetProcAddress(g_compiler, "D3DCompile")));
    }
    if (!g_compile) {
      error = "no shader compiler (d3dcompiler_47.dll)";
      return false;
    }
    backend_ = ImGui_ImplDX11_Init(device_, context_);
    // The shaders are compiled now rather than at the first frame, so that a failure
    // here still leaves the next renderer to try.
    if (!backend_ || !ImGui_ImplDX11_CreateDeviceObjects()) {
      error = "cannot set up the Direct3D 11 renderer";
      return false;
    }
    return true;
  }

  void new_frame() override { ImGui_ImplDX11_NewFrame(); }

  void present(ImDrawData* frame) override {
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    if (w <= 0 || h <= 0) return;  // minimised: there is nothing to draw on
    if (w != width_ || h != height_) {
      // ResizeBuffers fails while anything still refers to the old buffers, the
      // context's binding of the render target included.
      context_->OMSetRenderTargets(0, nullptr, nullptr);
      release(target_);
      if (FAILED(swap_chain_->ResizeBuffers(0, static_cast<UINT>(w), static_cast<UINT>(h), DXGI_FORMAT_UNKNOWN, 0)))
        return;
      width_ = w;
      height_ = h;
      std::string ignored;
      if (!make_target(ignored)) return;
    }
    if (!target_) return;
    const float clear[4] = {0.10f, 0.10f, 0.10f, 1.0f};
    context_->OMSetRenderTargets(1, &target_, nullptr);
    context_->ClearRenderTargetView(target_, clear);
    ImGui_ImplDX11_RenderDrawData(frame);
    swap_chain_->Present(1, 0);  // waits for the display's refresh, as the OpenGL path does
  }

  void rebuild_fonts() override {
    ImGui_ImplDX11_InvalidateDeviceObjects();
    ImGui_ImplDX11_CreateDeviceObjects();
  }

 private:
  bool make_target(std::string& error) {
    ID3D11Texture2D* back = nullptr;
    HRESULT hr = swap_chain_->GetBuffer(0, IID_PPV_ARGS(&back));
    if (SUCCEEDED(hr)) hr = device_->CreateRenderTargetView(back, nullptr, &target_);
    release(back);
    if (FAILED(hr)) error = hresult_text("cannot make the swap chain's render target", hr);
    return SUCCEEDED(hr);
  }

  HMODULE d3d11_;
  GLFWwindow* window_;
  IDXGISwapChain* swap_chain_ = nullptr;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  ID3D11RenderTargetView* target_ = nullptr;
  int width_ = 0, height_ = 0;
  bool backend_ = false;
};

}  // namespace

std::unique_ptr<Renderer> start_direct3d11(GLFWwindow* window, D3DDriver driver, std::string& error) {
  HMODULE d3d11 = load_system_dll(L"d3d11.dll");
  if (!d3d11) {
    error = "cannot load d3d11.dll";
    return nullptr;
  }
  auto renderer = std::make_unique<Direct3D11Renderer>(d3d11, window);
  if (!renderer->start(driver, error)) return nullptr;
  return renderer;
}

}  // namespace vexlo
